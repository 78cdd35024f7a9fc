// The faces the main window draws its Japanese in, on a font set where the Japanese family has
// a face whose style name is that of the fixed-pitch face (Inconsolata's one face is "Medium"):
// here Noto Sans CJK JP's bold face, renamed when the fonts are scanned.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QtEndian>

#include "core/clock.h"
#include "support/controls.h"
#include "support/test_platform.h"
#include "ui/main_window.h"

namespace {

const char* const kFontConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <dir>/usr/share/fonts/truetype/inconsolata</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>CACHE</cachedir>
  <match target="scan">
    <test name="family"><string>Noto Sans CJK JP</string></test>
    <test name="weight" compare="eq"><const>bold</const></test>
    <edit name="style" mode="assign"><string>Medium</string></edit>
  </match>
</fontconfig>
)";

// The weight class the face's file gives itself, whatever was asked for.
int weight_class(const QRawFont& font) {
    const QByteArray os2 = font.fontTable("OS/2");
    return os2.size() < 6 ? -1 : qFromBigEndian<quint16>(os2.constData() + 4);
}

}  // namespace

class TestLogFont : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_log_draws_japanese_in_the_regular_face() {
        ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
        AppContext ctx{QStringLiteral("/nonexistent"), clock};
        TestPlatform platform;
        MainWindow window{ctx, platform};
        window.set_layout(MainWindow::Layout::Detailed);
        window.show();
        const QString line = QStringLiteral("13:15:12 IPアドレスを取得出来ませんでした。");
        window.replace_log(line + QStringLiteral("\r\n"));
        auto* pane = control<QPlainTextEdit>(&window, "Text4");
        const QTextBlock block = pane->document()->firstBlock();
        pane->document()->documentLayout()->blockBoundingRect(block);
        QCOMPARE(block.text(), line);

        QMap<QString, int> faces;  // family: weight class of its glyphs, Latin and Japanese apart
        for (const QGlyphRun& run : block.layout()->lineAt(0).glyphRuns()) faces.insert(run.rawFont().familyName(), weight_class(run.rawFont()));
        QCOMPARE(faces.value(QStringLiteral("Inconsolata")), 500);  // its one face, for the Latin letters
        QCOMPARE(faces.value(QStringLiteral("Noto Sans CJK JP")), 400);
    }

    void a_text_wider_than_ip_cap_shows_its_start() {
        ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
        AppContext ctx{QStringLiteral("/nonexistent"), clock};
        TestPlatform platform;
        MainWindow window{ctx, platform};
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* ip_cap = control<QLineEdit>(&window, "ip_cap");
        window.set_ip_cap_look(false, 10);
        const QString text = QStringLiteral("取得準備中... [ディレイタイマー作動中]");
        window.set_ip_cap_text(text);

        // Drawn from the start, the field shows what a field holding only the first word shows.
        QLineEdit start_only;
        start_only.setFont(ip_cap->font());
        start_only.setPalette(ip_cap->palette());
        start_only.setTextMargins(ip_cap->textMargins());
        start_only.setEnabled(false);
        start_only.resize(ip_cap->size());
        start_only.setText(QStringLiteral("取得準備中..."));
        const QRect first_word(0, 0, QFontMetrics(ip_cap->font()).horizontalAdvance(QStringLiteral("取得準")),
                               ip_cap->height());
        QCOMPARE(ip_cap->grab(first_word).toImage().convertToFormat(QImage::Format_RGB32),
                 start_only.grab(first_word).toImage().convertToFormat(QImage::Format_RGB32));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir fonts;
    QByteArray config(kFontConfig);
    config.replace("CACHE", QFile::encodeName(fonts.filePath(QStringLiteral("cache"))));
    QFile file(fonts.filePath(QStringLiteral("fonts.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) return 1;
    file.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(file.fileName()));
    QApplication app(argc, argv);
    TestLogFont test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_log_font.moc"
