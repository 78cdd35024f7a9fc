#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/platform.h"
#include "support/stand_in_opener.h"

namespace {

// The result of one opening, once it has arrived.
struct Outcome {
    QList<int> results;
    // The callback keeps a pointer to this object, which must therefore stay in place until the
    // result has arrived.
    Platform::OpenDone done() {
        return [this](int result) { results.append(result); };
    }
};

}  // namespace

class TestDesktopPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opening_documents_and_addresses_data() {
        QTest::addColumn<int>("exit_status");
        QTest::addColumn<int>("result");
        QTest::newRow("opened") << 0 << int(Platform::kOpened);
        QTest::newRow("no program for it") << 3 << int(Platform::kOpenNoAssociation);
        QTest::newRow("the program failed") << 4 << int(Platform::kOpenNoAssociation);
    }
    void opening_documents_and_addresses() {
        QFETCH(int, exit_status);
        QFETCH(int, result);
        QTemporaryDir dir;
        const QString readme = dir.filePath(QStringLiteral("readme.htm"));
        QFile file(readme);
        // Opening for writing creates the file; a path with no file behind it would give
        // kOpenFileNotFound instead.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        DesktopPlatform platform;
        StandInOpener opener(exit_status);
        QVERIFY(opener.valid());

        Outcome local;
        platform.open_document(readme, local.done());
        QTRY_COMPARE(local.results, QList<int>{result});
        QCOMPARE(opener.arguments(), QStringList{readme});

        Outcome web;
        platform.open_document(QStringLiteral("http://adrio.example.jp/adrio/"), web.done());
        QTRY_COMPARE(web.results, QList<int>{result});
        QCOMPARE(opener.arguments(), QStringList{QStringLiteral("http://adrio.example.jp/adrio/")});
    }

    void a_missing_file_or_folder_is_told_at_once() {
        QTemporaryDir dir;
        DesktopPlatform platform;
        Outcome outcome;
        platform.open_document(dir.filePath(QStringLiteral("howto.htm")), outcome.done());
        platform.open_document(dir.filePath(QStringLiteral("gone/howto.htm")), outcome.done());
        // Compared without running the event loop, so both codes must have arrived during the
        // calls. The first folder exists and only the file is missing; in the second path the
        // folder "gone" is missing too.
        QCOMPARE(outcome.results, (QList<int>{Platform::kOpenFileNotFound, Platform::kOpenPathNotFound}));
    }

    void without_an_opener_nothing_opens() {
        QTemporaryDir dir;
        QTemporaryDir empty;
        const QString readme = dir.filePath(QStringLiteral("readme.htm"));
        QFile file(readme);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(empty.path()));
        DesktopPlatform platform;
        Outcome outcome;
        platform.open_document(readme, outcome.done());
        // Restored before the comparison, because a failing one leaves the function and later
        // tests would inherit the empty PATH.
        qputenv("PATH", path);
        QTRY_COMPARE(outcome.results, QList<int>{Platform::kOpenNoAssociation});
    }

    void message_boxes_show_plain_text_with_japanese_buttons() {
        DesktopPlatform platform;
        QString shown;
        // Starts as a format the test does not expect, so the check passes only if the box was
        // really read.
        Qt::TextFormat format = Qt::RichText;
        QStringList buttons;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer repeats every 10 ms, so a tick before the box is up just waits for the
            // next.
            if (box == nullptr) return;
            answerer.stop();
            shown = box->text();
            format = box->textFormat();
            buttons = {box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
            // The click ends the modal loop, so everything is read from the box first.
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
