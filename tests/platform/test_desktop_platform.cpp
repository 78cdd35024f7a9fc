#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "platform/platform.h"

namespace {

// Stands in for the desktop's launcher of one kind of address.
class Launcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// The desktop finds no program to open anything with: no launcher on the PATH, no browser named.
struct NoLauncher {
    QTemporaryDir empty;
    QByteArray path = qgetenv("PATH");
    QByteArray browser = qgetenv("BROWSER");
    NoLauncher() {
        qputenv("PATH", empty.path().toLocal8Bit());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }
    ~NoLauncher() {
        qputenv("PATH", path);
        if (!browser.isEmpty()) qputenv("BROWSER", browser);
    }
};

}  // namespace

class TestDesktopPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opening_documents_and_addresses() {
        QTemporaryDir dir;
        const QString readme = dir.filePath(QStringLiteral("readme.htm"));
        QFile file(readme);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        DesktopPlatform platform;

        QCOMPARE(platform.open_document(dir.filePath(QStringLiteral("howto.htm"))), Platform::kOpenFileNotFound);
        QCOMPARE(platform.open_document(dir.filePath(QStringLiteral("gone/howto.htm"))), Platform::kOpenPathNotFound);

        Launcher files;
        Launcher web;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &web, "open");
        QVERIFY(platform.open_document(readme) > 32);
        QCOMPARE(files.opened, QList<QUrl>{QUrl::fromLocalFile(readme)});
        QVERIFY(platform.open_document(QStringLiteral("http://adrio.example.jp/adrio/")) > 32);
        QCOMPARE(web.opened, QList<QUrl>{QUrl(QStringLiteral("http://adrio.example.jp/adrio/"))});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

        NoLauncher none;
        QCOMPARE(platform.open_document(readme), Platform::kOpenNoAssociation);
        QCOMPARE(platform.open_document(QStringLiteral("http://adrio.example.jp/adrio/")), Platform::kOpenNoAssociation);
    }

    void message_boxes_show_plain_text_with_japanese_buttons() {
        DesktopPlatform platform;
        QString shown;
        Qt::TextFormat format = Qt::RichText;
        QStringList buttons;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            answerer.stop();
            shown = box->text();
            format = box->textFormat();
            buttons = {box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
            box->button(QMessageBox::Yes)->click();
        });
        answerer.start(10);
        const Platform::Answer answer = platform.message_box(nullptr, Platform::Icon::None, QStringLiteral("Version Checker"),
                                                             QStringLiteral("<b>2.85</b>\rline"), Platform::Buttons::YesNo);
        QCOMPARE(answer, Platform::Answer::Yes);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, QStringLiteral("<b>2.85</b>\nline"));
        QCOMPARE(buttons, (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
    }
};

QTEST_MAIN(TestDesktopPlatform)
#include "test_desktop_platform.moc"
