/*
 * Runs the version window against a local server and a test platform, and checks what a user would
 * see and what the server receives. Each test builds its own Fixture, adjusts the server's reply,
 * the platform's answers or the site, and only then calls open(). Clicks on the window's buttons
 * drive the check, and the QTRY macros run the event loop until the boxes, connections or status
 * text arrive. The expected texts sit at the top, because the box text also decides which icon,
 * buttons and opened page replies() expects.
 */
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "support/checker_server.h"
#include "support/layout_check.h"
#include "support/reserved_port.h"
#include "support/test_platform.h"
#include "ui/version_checker.h"

namespace {

const QString kTitle = QStringLiteral("Version Checker");
const QString kAsking = QStringLiteral("最新バージョンの確認をしています．．．");
const QString kDone = QStringLiteral("チェックが完了しました．．．");
const QString kFailed = QStringLiteral("バージョンチェックに失敗しました．．．");
const QString kDownloadPage = QStringLiteral("http://127.0.0.1/adrio/download.html");

// Builds the text expected when a newer version is found. The line breaks are bare CR, and `shown`
// goes in unchanged: "2.85" gives a last version line reading "Ver 2.85 です。".
QString newer_text(const QString& shown) {
    return QStringLiteral("今お使いの [アドリオ] より新しいバージョンが見つかりました。\r\r"
                          "      現在のバージョンは Ver 2.84 - 2002/11/12 です。\r"
                          "      最新のバージョンは Ver ") +
           shown +
           QStringLiteral(" です。\r\r\r"
                          "         最新版のダウンロードページを開きますか？");
}
const QString kCurrentText = QStringLiteral("今お使いの [アドリオ Ver 2.84] は最新です。");
const QString kNotDetectedText =
    QStringLiteral("最新バージョンの検出が出来ませんでした。\r最新版のダウンロードページを開きますか？");

// The version window against a version file served on 127.0.0.1.
struct Fixture {
    // The destructor deletes the window before these members go, so the platform, the server and
    // the counter its callback writes to still exist while it closes down.
    TestPlatform platform;
    CheckerServer server;
    VersionSite site;
    int main_window_shown = 0;
    // Turns null by itself when the window is deleted, which lets a test wait for the deletion and
    // makes the delete in ~Fixture harmless afterwards.
    QPointer<VersionChecker> window;

    Fixture() {
        // A QVERIFY would only return from the constructor and let the test go on without a
        // server, so this ends the whole run.
        if (!server.listen()) qFatal("version server did not listen");
        site.host = QStringLiteral("127.0.0.1");
        site.dir = QStringLiteral("/adrio/");
        // Read after listen() has succeeded. A test that wants another port has to overwrite it
        // before open(), which hands the site to the window.
        site.port = server.port();
    }
    ~Fixture() { delete window.data(); }
    VersionChecker* open() {
        window = new VersionChecker(platform, site, [this] { ++main_window_shown; });
        window->show();
        return window;
    }
};

}  // namespace

class TestVersionChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Opening the window must start nothing: at the end the timer is idle and the server has seen
    // no connection.
    void the_window_at_opening() {
        Fixture f;
        VersionChecker* window = f.open();
        QCOMPARE(window->objectName(), QStringLiteral("verchk"));
        QCOMPARE(window->windowTitle(), kTitle);
        QCOMPARE(window->size(), QSize(269, 104));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(f.platform.topmost_calls, QList<bool>{true});
        QCOMPARE(controls_outside(window), QStringList());
        QCOMPARE(texts_cut_off(window), QStringList());
        // Each rectangle is x, y, width, height. Command2 ends at 136 + 129 = 265, level with the
        // right edge of Frame1 at 8 + 257. A text is compared only if the widget is a label or a
        // push button.
        const QList<std::tuple<const char*, QRect, QString>> controls = {
            {"Frame1", {8, 0, 257, 65}, QString()},
            {"Label2", {16, 16, 233, 17}, QStringLiteral("現在のバージョン　：　2.84 - 2002/11/12")},
            {"Label1", {8, 40, 241, 17}, QStringLiteral("[アドリオ] が最新かどうかチェックします")},
            {"Command1", {8, 72, 129, 25}, QStringLiteral("チェック開始(&C)")},
            {"Command2", {136, 72, 129, 25}, QStringLiteral("閉じる(&E)")},
        };
        for (const auto& [name, rect, text] : controls) {
            const QWidget* widget = window->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(widget, name);
            QCOMPARE(widget->geometry(), rect);
            if (const auto* label = qobject_cast<const QLabel*>(widget)) {
                QCOMPARE(label->text(), text);
                QCOMPARE(label->textFormat(), Qt::PlainText);
            } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
                QCOMPARE(button->text(), text);
            }
        }
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("Label1"))->alignment().testFlag(Qt::AlignHCenter));
        QVERIFY(!window->timer_verup().isActive());
        QCOMPARE(f.server.connection_count(), 0);
    }

    // One row per kind of reply: the raw text served, the box it must lead to and the status line
    // left afterwards.
    void replies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("box_text");
        QTest::addColumn<QString>("status");
        QTest::newRow("2.85") << "2.85\r\n" << newer_text(QStringLiteral("2.85")) << kDone;
        QTest::newRow("2.84") << "2.84" << kCurrentText << kDone;
        QTest::newRow("2.84 and more") << "2.84\r\n2002/11/12 release\r\n" << kCurrentText << kDone;
        QTest::newRow("2.849 reads 2.84") << "2.849\r\n" << kCurrentText << kDone;
        // Expected to count as not detected rather than as older than 2.84, so the status tells of
        // a failure while the box still offers the download page.
        QTest::newRow("2.8") << "2.8\r\n" << kNotDetectedText << kFailed;
        QTest::newRow("3.00") << "3.00\r\n" << newer_text(QStringLiteral("3.00")) << kDone;
        // Guards against comparing versions as text, where "10.0" would sort before "2.84" and not
        // count as newer.
        QTest::newRow("10.0") << "10.0\r\n" << newer_text(QStringLiteral("10.0")) << kDone;
        QTest::newRow("HTTP status line")
            << "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\n\r\n<html>bad</html>" << kNotDetectedText
            << kFailed;
        // A reply is shown as its first line, 64 characters at most.
        const QString long_line = QStringLiteral("9.99 <b>") + QString(100, u'x');
        // The first line has 8 + 100 = 108 characters, so left(64) keeps "9.99 <b>" and 56 of the
        // x. The tag must reach the box text unchanged.
        QTest::newRow("long line and more lines")
            << long_line + QStringLiteral("\r\nsecond line\r\n") << newer_text(long_line.left(64)) << kDone;
    }
    void replies() {
        QFETCH(QString, reply);
        QFETCH(QString, box_text);
        Fixture f;
        f.server.set_reply(reply);
        VersionChecker* window = f.open();
        QTest::mouseClick(window->start_button(), Qt::LeftButton);
        // Checked without a wait: the click itself has to set the status and start the timer.
        QCOMPARE(window->status_text(), kAsking);
        QVERIFY(window->timer_verup().isActive());
        QCOMPARE(window->timer_verup().interval(), 2000);

        QTRY_COMPARE(f.platform.boxes.size(), 1);
        // The request line holds the whole URL but no HTTP version, and no port either, although
        // the server listens on its own one.
        QCOMPARE(f.server.requests(), QList<QByteArray>{"GET http://127.0.0.1/adrio/vuduv_ive.txt\r\n\r\n"});
        const TestPlatform::Box& box = f.platform.boxes.first();
        QCOMPARE(box.title, kTitle);
        QCOMPARE(box.text, box_text);
        // Only the reply that matches the current version gets an information box with OK. Both
        // other outcomes ask Yes or No, without an icon.
        const bool current = box_text == kCurrentText;
        QCOMPARE(box.icon, current ? Platform::Icon::Information : Platform::Icon::None);
        QCOMPARE(box.buttons, current ? Platform::Buttons::Ok : Platform::Buttons::YesNo);
        QTEST(window->status_text(), "status");
        QCOMPARE(texts_cut_off(window), QStringList());
        // Yes opens the download page.
        QCOMPARE(f.platform.opened_documents, current ? QStringList() : QStringList{kDownloadPage});
        QVERIFY(!window->timer_verup().isActive());
        QTRY_COMPARE(f.server.connections_closed(), 1);
    }

    void no_opens_nothing_and_a_failed_opening_is_told() {
        Fixture f;
        f.server.set_reply(QStringLiteral("2.85\r\n"));
        // Covers the first question only. The second check runs without a prepared answer and goes
        // on to open the page.
        f.platform.next_answers = {Platform::Answer::No};
        VersionChecker* window = f.open();
        QTest::mouseClick(window->start_button(), Qt::LeftButton);
        QTRY_COMPARE(f.platform.boxes.size(), 1);
        QVERIFY(f.platform.opened_documents.isEmpty());

        f.platform.open_result = Platform::kOpenNoAssociation;
        QTest::mouseClick(window->start_button(), Qt::LeftButton);
        // Box 0 is the question answered No, box 1 the second question and box 2 the message about
        // the failed opening, which has a title other than the window's.
        QTRY_COMPARE(f.platform.boxes.size(), 3);
        QCOMPARE(f.platform.opened_documents, QStringList{kDownloadPage});
        QCOMPARE(f.platform.boxes[2].text, QStringLiteral("31その他のエラー"));
        QCOMPARE(f.platform.boxes[2].title, QStringLiteral("アドリオ"));
    }

    void a_reply_before_the_request_ends_the_check() {
        Fixture f;
        f.server.set_mode(CheckerServer::Mode::Hasty);
        f.server.set_reply(QStringLiteral("2.84\r\n"));
        VersionChecker* window = f.open();
        QTest::mouseClick(window->start_button(), Qt::LeftButton);
        QTRY_COMPARE(f.platform.boxes.size(), 1);
        QCOMPARE(f.platform.boxes.first().text, kCurrentText);
        QCOMPARE(window->status_text(), kDone);
        // No request follows on the closed connection to turn the outcome into a failure.
        QVERIFY(!window->timer_verup().isActive());
        QTRY_COMPARE(f.server.connections_closed(), 1);
        // One empty entry: the connection was made, but the window sent nothing on it.
        QCOMPARE(f.server.requests(), QList<QByteArray>{QByteArray()});
    }

    void without_a_connection_the_send_fails_quietly() {
        Fixture f;
        const ReservedPort refusing;
        // Set before open(), with `refusing` kept alive to the end of the test so that the port
        // stays reserved.
        f.site.port = refusing.port();
        VersionChecker* window = f.open();
        QTest::mouseClick(window->start_button(), Qt::LeftButton);
        QTRY_COMPARE(window->status_text(), kFailed);
        QVERIFY(!window->timer_verup().isActive());
        // The status is the same as for an undetected version, but here no box may appear.
        QVERIFY(f.platform.boxes.isEmpty());
    }

    void starting_again_drops_the_connection_under_way() {
        Fixture f;
        f.server.set_mode(CheckerServer::Mode::Silent);
        VersionChecker* window = f.open();
        QTest::mouseClick(window->start_button(), Qt::LeftButton);
        // Waits until the server has counted the first connection; a second click before that
        // could drop it uncounted.
        QTRY_COMPARE(f.server.connection_count(), 1);
        QTest::mouseClick(window->start_button(), Qt::LeftButton);
        QTRY_COMPARE(f.server.connection_count(), 2);
        QTRY_COMPARE(f.server.connections_closed(), 1);
        // The end of the dropped connection must not be taken for the end of the new check, which
        // is still asking.
        QCOMPARE(window->status_text(), kAsking);
        QVERIFY(window->timer_verup().isActive());
    }

    void no_reply_waits_until_closed() {
        Fixture f;
        f.server.set_reply(QStringLiteral("2.85\r\n"));
        f.server.set_split(0, -1);  // the whole reply waits until released
        VersionChecker* window = f.open();
        QTest::mouseClick(window->start_button(), Qt::LeftButton);
        // Closing earlier could cut the request short. The emptiness test comes first because it
        // guards the index.
        QTRY_VERIFY(!f.server.requests().isEmpty() && f.server.requests()[0].endsWith("\r\n\r\n"));
        QCOMPARE(window->status_text(), kAsking);

        QTest::mouseClick(window->close_button(), Qt::LeftButton);
        QCOMPARE(f.main_window_shown, 1);
        QTRY_COMPARE(f.server.connections_closed(), 1);
        // From here on `window` dangles, so only f.window may be looked at.
        QTRY_VERIFY(f.window.isNull());
        f.server.release_rest();  // too late: the connection is gone
        QVERIFY(f.platform.boxes.isEmpty());
    }

    void the_close_box_shows_the_main_window_once() {
        Fixture f;
        VersionChecker* window = f.open();
        window->close();
        // The window must outlive the first close() for this call. Its deletion is awaited below,
        // and the callback must not run a second time.
        window->close();
        QCOMPARE(f.main_window_shown, 1);
        QTRY_VERIFY(f.window.isNull());
    }
};

QTEST_MAIN(TestVersionChecker)
#include "test_version_checker.moc"
