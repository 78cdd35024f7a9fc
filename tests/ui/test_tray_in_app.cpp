#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "acquisition/acquisition.h"
#include "acquisition/scheduler.h"
#include "app/adrio_app.h"
#include "core/settings_file.h"
#include "notify/change_handler.h"
#include "ui/notice_opener.h"
#include "ui/notice_window.h"
#include "support/checker_server.h"
#include "support/test_platform.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

namespace {

const QString kAddress = QStringLiteral("192.0.2.7");
const QString kMenuHint = QStringLiteral("アドリオ - 右クリックでメニュー");

QString page_with(const QString& address) {
    return CheckerServer::page_with_marker_at(150, QStringLiteral("IP =  ") + address + QStringLiteral("</b>\n</html>"));
}

// The whole program on a folder of its own, asking a checker page on 127.0.0.1.
struct TrayApp {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    TestPlatform platform;
    CheckerServer server;
    Settings settings = Settings::defaults();
    SharedState state;
    std::unique_ptr<AdrioApp> app;

    TrayApp() {
        if (!server.listen()) qFatal("checker server did not listen");
        server.set_reply(page_with(kAddress));
        settings.service_name = QStringLiteral("UGTOP");
        settings.poll_interval = QStringLiteral("100");
        settings.tray_mode = 1;
    }
    void start() {
        if (!settings_file::save_settings(dir.path(), settings, state).isEmpty()) qFatal("settings not written");
        ServiceEndpoints endpoints;
        endpoints.ugtop_host = endpoints.shindan_host = QStringLiteral("127.0.0.1");
        endpoints.port = server.port();
        app = std::make_unique<AdrioApp>(dir.path(), platform, clock, endpoints);
        if (!app->start()) qFatal("the program did not start");
    }
    MainWindow& window() { return app->window(); }
    TrayIcon& icon() { return app->window().tray_icon(); }
    QString tooltip() { return icon().tooltip(); }
    QString first_line() { return icon().tray_ip_caption(); }
};

}  // namespace

class TestTrayInApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void start_in_the_tray_without_a_delay_keeps_the_menu_hint_until_the_result() {
        TrayApp t;
        t.server.set_mode(CheckerServer::Mode::Silent);
        t.start();
        QVERIFY(!t.window().isVisible());
        QVERIFY(t.icon().is_present());
        QTRY_COMPARE(t.server.connection_count(), 1);
        QCOMPARE(t.tooltip(), kMenuHint);
        QCOMPARE(t.first_line(), QString());
    }

    void start_in_the_tray_with_a_delay() {
        TrayApp t;
        t.settings.start_delay = 30;
        t.start();
        QVERIFY(t.icon().is_present());
        QCOMPARE(t.tooltip(), QStringLiteral("アドリオ - 取得準備中"));
        QCOMPARE(t.first_line(), QStringLiteral("[取得準備中]"));
        QCOMPARE(t.server.connection_count(), 0);
    }

    void a_cycle_in_the_tray() {
        TrayApp t;
        t.start();
        QTRY_COMPARE(t.tooltip(), QStringLiteral("アドリオ - ") + kAddress);
        QCOMPARE(t.first_line(), QStringLiteral("[ ") + kAddress + QStringLiteral(" ]"));
        QVERIFY(t.icon().is_present());

        // The scheduler's restart leaves the old address up until its result arrives.
        t.server.set_reply(page_with(QStringLiteral("192.0.2.8")));
        t.app->context().reload_elapsed = 1799;
        t.clock.advance_seconds(1);
        t.app->scheduler().tick();
        QTRY_COMPARE(t.server.connection_count(), 2);
        QCOMPARE(t.tooltip(), QStringLiteral("アドリオ - ") + kAddress);
        QTRY_COMPARE(t.tooltip(), QStringLiteral("アドリオ - 192.0.2.8"));

        // A re-acquisition from the menu shows that it is under way, then its failure.
        t.server.set_reply(QStringLiteral("<html>no address here</html>"));
        t.icon().tray_reload()->trigger();
        QCOMPARE(t.tooltip(), QStringLiteral("アドリオ - 取得中"));
        QCOMPARE(t.first_line(), QStringLiteral("[ 取得中 ]"));
        QTRY_COMPARE(t.tooltip(), QStringLiteral("アドリオ - 取得エラー"));
        QCOMPARE(t.first_line(), QStringLiteral("[ 取得エラー ]"));
    }

    void entering_the_tray_from_the_menu_bar_and_leaving_it() {
        TrayApp t;
        t.settings.tray_mode = 0;
        t.start();
        QVERIFY(t.window().isVisible());
        QVERIFY(!t.icon().is_present());
        QTRY_COMPARE(t.window().windowTitle(), kAddress + QStringLiteral(" - アドリオ"));
        QCOMPARE(t.tooltip(), kMenuHint);  // off the tray the texts are left alone

        t.server.set_mode(CheckerServer::Mode::Silent);
        QVERIFY(t.window().menu().menu_tray->isEnabled());
        t.window().menu().menu_tray->trigger();
        QCOMPARE(t.app->context().settings.tray_mode, 1);
        QVERIFY(!t.window().isVisible());
        QVERIFY(t.icon().is_present());
        QCOMPARE(t.tooltip(), QStringLiteral("アドリオ - 取得中"));
        QCOMPARE(t.first_line(), QStringLiteral("[ 取得中 ]"));

        t.icon().left_button_pressed();
        QVERIFY(t.window().isVisible());
        QVERIFY(!t.icon().is_present());
        QCOMPARE(t.app->context().settings.tray_mode, 0);
    }

    void the_menu_items_at_work() {
        TrayApp t;
        t.start();
        QTRY_COMPARE(t.tooltip(), QStringLiteral("アドリオ - ") + kAddress);

        t.icon().menu_copy()->trigger();
        QCOMPARE(t.platform.clipboard, kAddress);
        QVERIFY(t.window().log_text().endsWith(QStringLiteral("13:15:12 IPアドレスをクリップボードにコピーしました...\r\n")));
        QVERIFY(t.icon().tray_auto()->isEnabled());
        t.icon().tray_ver()->trigger();
        QCOMPARE(t.platform.boxes.size(), 1);
        QCOMPARE(t.platform.boxes.first().text, QStringLiteral("アドリオ Ver 2.84 - 2002/11/12"));
        QVERIFY(!t.window().isVisible());

        t.icon().tray_main()->trigger();
        QVERIFY(t.window().isVisible());
        QVERIFY(!t.icon().is_present());
        t.window().menu().menu_tray->trigger();
        QVERIFY(!t.window().isVisible());

        // Ending from the tray: the icon goes, and the next start is in the tray again.
        QSignalSpy finished(t.app.get(), &AdrioApp::finished);
        t.icon().tray_end()->trigger();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!t.icon().is_present());
        Settings saved;
        SharedState saved_state;
        QVERIFY(settings_file::load_settings(t.dir.path(), saved, saved_state));
        QCOMPARE(saved.tray_mode, 1);
    }

    void the_notice_of_a_change_leaves_the_tray_alone() {
        TrayApp t;
        t.settings.auto_reload = 1;
        t.settings.on_crt = 1;
        t.state.current_ip = QStringLiteral("198.51.100.3");  // read back as the previous address
        t.start();
        QTRY_VERIFY(t.app->notice().window() != nullptr);
        QPointer<NoticeWindow> notice = t.app->notice().window();
        QCOMPARE(notice->previous_ip_text(), QStringLiteral("198.51.100.3"));
        QCOMPARE(notice->new_ip_text(), kAddress);
        QCOMPARE(t.platform.beeps, 1);
        notice->close();
        QTRY_VERIFY(notice.isNull());
        QVERIFY(!t.window().isVisible());
    }

    void without_a_system_tray_the_window_is_minimised() {
        TrayApp t;
        t.platform.tray_available = false;
        t.start();
        QVERIFY(t.window().isMinimized());
        QCOMPARE(t.app->context().settings.tray_mode, 1);

        t.icon().left_button_pressed();
        QVERIFY(!t.window().isMinimized());
        QVERIFY(t.window().isVisible());
        t.window().menu().menu_tray->trigger();
        QVERIFY(t.window().isMinimized());
        QVERIFY(t.window().isVisible());
    }
};

QTEST_MAIN(TestTrayInApp)
#include "test_tray_in_app.moc"
