/*
 * Runs the whole program against a checker server and watches what the tray icon, its menu and the
 * main window show. A test builds a TrayApp, adjusts its settings, stored state, platform or
 * server mode, and only then calls start(), so that the program starts from those values. After
 * that it triggers menu actions, moves the clock or changes the server's reply, and reads the
 * tooltip and the caption back. Plain comparisons check what a call has done by the time it
 * returns, while the QTRY forms run the event loop until a result arrives.
 */
#include <QAction>
#include <QTest>

#include "acquisition/acquisition.h"
#include "acquisition/scheduler.h"
#include "app/adrio_app.h"
#include "notify/change_handler.h"
#include "ui/notice_opener.h"
#include "ui/notice_window.h"
#include "support/checker_server.h"
#include "support/running_app.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

namespace {

const QString kAddress = QStringLiteral("192.0.2.7");
const QString kMenuHint = QStringLiteral("アドリオ - 右クリックでメニュー");

// The whole program, asking a checker page that names kAddress, started in the tray.
struct TrayApp : RunningApp {
    TrayApp() {
        checker.set_mode(CheckerServer::Mode::Answer);
        checker.set_reply(checker_page_with(kAddress));
        settings.tray_mode = 1;
    }
    TrayIcon& icon() { return app->window().tray_icon(); }
    QString tooltip() { return icon().tooltip(); }
    QString first_line() { return icon().tray_ip_caption(); }
};

}  // namespace

class TestTrayInApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A server that takes the connection but does not answer holds the program between request and
    // result, so the tooltip and the empty caption can be compared without a race.
    void start_in_the_tray_without_a_delay_keeps_the_menu_hint_until_the_result() {
        TrayApp t;
        t.checker.set_mode(CheckerServer::Mode::Silent);
        QVERIFY(t.start());
        QVERIFY(!t.window().isVisible());
        QVERIFY(t.icon().is_present());
        QTRY_COMPARE(t.checker.connection_count(), 1);
        QCOMPARE(t.tooltip(), kMenuHint);
        QCOMPARE(t.first_line(), QString());
    }

    void start_in_the_tray_with_a_delay() {
        TrayApp t;
        // With a delay the texts announce the coming acquisition, and the count of 0 connections
        // shows that start() has not asked yet.
        t.settings.start_delay = 30;
        QVERIFY(t.start());
        QVERIFY(t.icon().is_present());
        QCOMPARE(t.tooltip(), QStringLiteral("アドリオ - 取得準備中"));
        QCOMPARE(t.first_line(), QStringLiteral("[取得準備中]"));
        QCOMPARE(t.checker.connection_count(), 0);
    }

    void a_cycle_in_the_tray() {
        TrayApp t;
        QVERIFY(t.start());
        QTRY_COMPARE(t.tooltip(), QStringLiteral("アドリオ - ") + kAddress);
        QCOMPARE(t.first_line(), QStringLiteral("[ ") + kAddress + QStringLiteral(" ]"));
        QVERIFY(t.icon().is_present());

        // The scheduler's restart leaves the old address up until its result arrives.
        t.checker.set_reply(checker_page_with(QStringLiteral("192.0.2.8")));
        // At 1799 one more second and a single tick() bring on the next acquisition, so the test
        // need not run through the whole interval.
        t.app->context().reload_elapsed = 1799;
        t.clock.advance_seconds(1);
        t.app->scheduler().tick();
        // The connection is waited for first, because the old address alone would also be showing
        // if nothing had been asked.
        QTRY_COMPARE(t.checker.connection_count(), 2);
        QCOMPARE(t.tooltip(), QStringLiteral("アドリオ - ") + kAddress);
        QTRY_COMPARE(t.tooltip(), QStringLiteral("アドリオ - 192.0.2.8"));

        // A re-acquisition from the menu shows that it is under way, then its failure.
        t.checker.set_reply(QStringLiteral("<html>no address here</html>"));
        t.icon().tray_reload()->trigger();
        // Compared straight after trigger(), so the texts must change inside that call; the
        // failure needs the event loop and is waited for.
        QCOMPARE(t.tooltip(), QStringLiteral("アドリオ - 取得中"));
        QCOMPARE(t.first_line(), QStringLiteral("[ 取得中 ]"));
        QTRY_COMPARE(t.tooltip(), QStringLiteral("アドリオ - 取得エラー"));
        QCOMPARE(t.first_line(), QStringLiteral("[ 取得エラー ]"));
    }

    void entering_the_tray_from_the_menu_bar_and_leaving_it() {
        TrayApp t;
        // Overrides the 1 from the constructor, so the program opens its window and puts up no
        // icon.
        t.settings.tray_mode = 0;
        QVERIFY(t.start());
        QVERIFY(t.window().isVisible());
        QVERIFY(!t.icon().is_present());
        QTRY_COMPARE(t.window().windowTitle(), kAddress + QStringLiteral(" - アドリオ"));
        QCOMPARE(t.tooltip(), kMenuHint);  // off the tray the texts are left alone

        // Silenced only after the first address has arrived: the acquisition under way on entering
        // the tray then gets no result that could replace its text.
        t.checker.set_mode(CheckerServer::Mode::Silent);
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
        QVERIFY(t.start());
        QTRY_COMPARE(t.tooltip(), QStringLiteral("アドリオ - ") + kAddress);

        t.icon().menu_copy()->trigger();
        QCOMPARE(t.platform.clipboard, kAddress);
        // Only the end of the log is compared, so whatever was logged before the copy does not
        // matter.
        QVERIFY(t.window().log_text().endsWith(QStringLiteral("13:15:12 IPアドレスをクリップボードにコピーしました...\r\n")));
        QVERIFY(t.icon().tray_auto()->isEnabled());
        t.icon().tray_ver()->trigger();
        QCOMPARE(t.platform.boxes.size(), 1);
        QCOMPARE(t.platform.boxes.first().text, QStringLiteral("アドリオ Ver 2.84 - 2002/11/12"));
        QVERIFY(!t.window().isVisible());

        t.icon().tray_main()->trigger();
        QVERIFY(t.window().isVisible());
        QVERIFY(!t.icon().is_present());
        // Returns to the tray, which tray_main has just left, so that the ending below starts from
        // there.
        t.window().menu().menu_tray->trigger();
        QVERIFY(!t.window().isVisible());

        // Ending from the tray: the icon goes, and the next start is in the tray again.
        t.icon().tray_end()->trigger();
        QCOMPARE(t.finished->count(), 1);
        QVERIFY(!t.icon().is_present());
        const RunningApp::Saved saved = t.reload();
        QVERIFY(saved.loaded);
        QCOMPARE(saved.settings.tray_mode, 1);
    }

    void the_notice_of_a_change_leaves_the_tray_alone() {
        TrayApp t;
        t.settings.auto_reload = 1;
        t.settings.on_crt = 1;
        t.state.current_ip = QStringLiteral("198.51.100.3");  // read back as the previous address
        QVERIFY(t.start());
        QTRY_VERIFY(t.app->notice().window() != nullptr);
        // A QPointer turns null when its window is deleted, so the wait after close() proves the
        // deletion without touching a dangling pointer.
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
        QVERIFY(t.start());
        QVERIFY(t.window().isMinimized());
        QCOMPARE(t.app->context().settings.tray_mode, 1);

        t.icon().left_button_pressed();
        QVERIFY(!t.window().isMinimized());
        QVERIFY(t.window().isVisible());
        t.window().menu().menu_tray->trigger();
        QVERIFY(t.window().isMinimized());
        // Qt counts a minimised window as visible, so both checks hold here, whereas with a system
        // tray the window is hidden.
        QVERIFY(t.window().isVisible());
    }
};

QTEST_MAIN(TestTrayInApp)
#include "test_tray_in_app.moc"
