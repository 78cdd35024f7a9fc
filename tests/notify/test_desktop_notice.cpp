// Desktop notifications in the running program, from the checker page to a stand-in
// notification server: adrio.conf's method says how a change is told, the notice window
// stands in where no server takes the notification, the actions コピー and 開く, and failed
// acquisitions told at most once an hour. The program's session bus is the test's own.

#include <QDBusConnection>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "acquisition/acquisition.h"
#include "app/adrio_app.h"
#include "core/app_context.h"
#include "core/extended_settings_file.h"
#include "support/notification_server.h"
#include "support/private_bus.h"
#include "support/running_app.h"
#include "ui/copy_template.h"
#include "ui/main_window.h"
#include "ui/notice_opener.h"
#include "ui/notice_window.h"

namespace {

const QString kOld = QStringLiteral("198.51.100.1");
const QString kNew = QStringLiteral("203.0.113.31");
const QString kThird = QStringLiteral("192.0.2.9");
const QString kChanged = QStringLiteral("IPアドレスが変わりました");
const QString kNotAcquired = QStringLiteral("IPアドレスを取得できません");

// A program that tells a change on the screen, its adrio.conf written before it starts; its
// first acquisition finds kNew where kOld was before.
struct NotifyingApp : RunningApp {
    explicit NotifyingApp(const QByteArray& conf) {
        settings.auto_reload = 1;
        settings.on_crt = 1;
        state.current_ip = kOld;  // read back as the previous address
        state.last_time = QStringLiteral("(11-11-2002 / 10:00:00)");
        checker.set_mode(CheckerServer::Mode::Answer);
        checker.set_reply(checker_page_with(kNew));
        QFile file(path(extended_settings_file::kFileName));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf) != conf.size()) qFatal("adrio.conf not written");
    }
    // Ended while its folder is still there, so that it can let go of its lock.
    ~NotifyingApp() {
        if (app) app->shutdown(AdrioApp::EndCause::Signal);
    }
    NoticeWindow* notice() { return app->notice().window(); }
    QString log() { return window().log_text(); }
    void wait_for(const QString& address) {
        QTRY_COMPARE(window().windowTitle(), address + QStringLiteral(" - アドリオ"));
    }
};

// A later change that the program tells on the desktop: everything the server received
// before it came before it.
void then_a_change_told_on_the_desktop(NotifyingApp& a, const NotificationServer& server) {
    a.ctx().extended.notify.method = NoticeMethod::Desktop;
    a.ctx().settings.on_crt = 1;
    a.checker.set_reply(checker_page_with(kThird));
    a.app->acquisition().start_acquisition();
    QTRY_VERIFY(server.bodies().contains(kNew + QStringLiteral(" → ") + kThird));
}

}  // namespace

class TestDesktopNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) QSKIP("dbus-daemon is missing");
        QVERIFY(bus_.start());
        bus_.become_session_bus_of_this_process();
        QVERIFY2(bus_.is_session_bus_of_this_process(), "the program's session bus is the test's own");
    }

    void the_method_says_how_a_change_is_told_data() {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<int>("on_crt");
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("no key: the window") << QByteArray() << 1 << true << false;
        QTest::newRow("window") << QByteArray("[notify]\nmethod = window\n") << 1 << true << false;
        QTest::newRow("desktop") << QByteArray("[notify]\nmethod = desktop\n") << 1 << false << true;
        QTest::newRow("both") << QByteArray("[notify]\nmethod = both\n") << 1 << true << true;
        QTest::newRow("not told at all") << QByteArray("[notify]\nmethod = both\n") << 0 << false << false;
    }
    void the_method_says_how_a_change_is_told() {
        QFETCH(QByteArray, conf);
        QFETCH(int, on_crt);
        QFETCH(bool, window);
        QFETCH(bool, desktop);
        NotificationServer server(bus_);
        QVERIFY(server.start());
        NotifyingApp a(conf);
        a.settings.on_crt = on_crt;
        QVERIFY(a.start());
        a.wait_for(kNew);
        QCOMPARE(a.notice() != nullptr, window);
        if (window) QCOMPARE(a.notice()->previous_ip_text(), kOld);

        then_a_change_told_on_the_desktop(a, server);
        QStringList expected;
        if (desktop) expected << kOld + QStringLiteral(" → ") + kNew;
        expected << kNew + QStringLiteral(" → ") + kThird;
        QCOMPARE(server.bodies(), expected);
        const QJsonObject first = server.calls().first();
        QCOMPARE(first[QStringLiteral("summary")].toString(), kChanged);
        QCOMPARE(first[QStringLiteral("app_icon")].toString(), QStringLiteral("adrio"));
        QCOMPARE(first[QStringLiteral("hints")].toObject()[QStringLiteral("desktop-entry")].toString(),
                 QStringLiteral("jp.example.adrio"));
        QVERIFY(!a.log().contains(QStringLiteral("デスクトップ通知")));
    }

    void without_a_server_the_notice_window_tells_the_change_data() {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QString>("line");
        QTest::newRow("desktop") << QByteArray("[notify]\nmethod = desktop\n")
                                 << "デスクトップ通知を表示できないため、お知らせウィンドウを表示します: 通知サーバーがありません";
        QTest::newRow("both") << QByteArray("[notify]\nmethod = both\n")
                              << "デスクトップ通知を表示できませんでした: 通知サーバーがありません";
    }
    void without_a_server_the_notice_window_tells_the_change() {
        QFETCH(QByteArray, conf);
        QFETCH(QString, line);
        NotifyingApp a(conf);  // and nobody owns the server's name on the bus
        QVERIFY(a.start());
        QTRY_VERIFY(a.notice() != nullptr);
        // It shows the change it stands in for, though the program has taken in the new
        // address by the time the bus has answered.
        QCOMPARE(a.notice()->new_ip_text(), kNew);
        QCOMPARE(a.notice()->previous_ip_text(), kOld);
        QCOMPARE(a.notice()->previous_stamp_text(), QStringLiteral("(11-11-2002 / 10:00:00)"));
        QCOMPARE(a.notice()->new_stamp_text(), QStringLiteral("(11-12-2002 / 13:15:12)"));
        QCOMPARE(a.ctx().state.last_ip, kNew);
        QTRY_VERIFY(a.log().contains(line));
        QCOMPARE(a.log().count(QStringLiteral("デスクトップ通知")), 1);
    }

    void copy_puts_the_address_in_the_chosen_form_and_open_brings_the_window_from_the_tray() {
        NotificationServer server(bus_);
        QVERIFY(server.start());
        NotifyingApp a("[notify]\nmethod = desktop\n");
        a.settings.tray_mode = 1;
        a.settings.copy_template = kTemplateHttpServer;
        QVERIFY(a.start());
        QVERIFY(!a.window().isVisible());
        QTRY_COMPARE(server.calls().size(), 1);
        const QJsonObject call = server.calls().first();
        QCOMPARE(call[QStringLiteral("actions")].toArray().size(), 4);
        const uint id = uint(call[QStringLiteral("id")].toInt());

        QVERIFY(server.invoke(id, QStringLiteral("copy")));
        QTRY_COMPARE(a.platform.clipboard, QStringLiteral("http://") + kNew);
        QVERIFY(a.log().endsWith(QStringLiteral("13:15:12 IPアドレスをクリップボードにコピーしました...\r\n")));
        // A later address leaves the notification's own to be copied.
        a.ctx().state.current_ip = kThird;
        QVERIFY(server.invoke(id, QStringLiteral("copy")));
        QTRY_COMPARE(a.platform.clipboard_writes.size(), 2);
        QCOMPARE(a.platform.clipboard, QStringLiteral("http://") + kNew);
        QVERIFY(!a.window().isVisible());

        QVERIFY(server.invoke(id, QStringLiteral("open")));
        QTRY_VERIFY(a.window().isVisible());
        QCOMPARE(a.ctx().settings.tray_mode, std::uint8_t(0));
    }

    void a_failed_acquisition_is_told_at_most_once_an_hour() {
        NotificationServer server(bus_);
        QVERIFY(server.start());
        NotifyingApp a("[notify]\nfailures = 1\n");
        a.checker.set_reply(QStringLiteral("<html>no address here</html>"));
        QVERIFY(a.start());
        QSignalSpy failed(&a.app->acquisition(), &Acquisition::cycle_failed);
        QTRY_COMPARE(failed.count(), 1);
        QTRY_COMPARE(server.calls().size(), 1);
        const QString first = QStringLiteral("UGTOP\n応答にIPアドレスがありません");
        QCOMPARE(server.summaries(), QStringList{kNotAcquired});
        QCOMPARE(server.bodies(), QStringList{first});

        // The next failure, half an hour on, asks 診断くん and is not told; an hour after the
        // first, UGTOP's is.
        a.clock.advance_seconds(1800);
        a.app->acquisition().start_acquisition();
        QTRY_COMPARE(failed.count(), 2);
        a.clock.advance_seconds(1800);
        a.app->acquisition().start_acquisition();
        QTRY_COMPARE(failed.count(), 3);
        QTRY_COMPARE(server.calls().size(), 2);
        QCOMPARE(server.bodies(), (QStringList{first, first}));
    }

private:
    PrivateBus bus_;
};

QTEST_MAIN(TestDesktopNotice)
#include "test_desktop_notice.moc"
