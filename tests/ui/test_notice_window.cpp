/*
 * Opens NoticeWindow on a clock the tests move by hand and checks what it shows, how it counts
 * down and what closing it does. Each test builds a Fixture, opens the window from it, then ticks
 * or closes the window and reads back its texts and the shared counters. The displayed seconds
 * follow the clock, while the automatic close follows ctx.reload_elapsed, so the two can drift
 * apart. The window is deleted through the event loop, which is why it is held in a QPointer.
 */
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/app_context.h"
#include "support/layout_check.h"
#include "support/test_platform.h"
#include "ui/notice_window.h"

#include <algorithm>

namespace {

// The clock is declared before ctx because members are built in declaration order and ctx is
// constructed from it. The callback given to the window captures this, so the fixture must outlive
// any window that can still call it.
struct Fixture {
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    AppContext ctx{QDir::tempPath(), clock};
    TestPlatform platform;
    int main_window_shown = 0;

    Fixture() {
        ctx.state.current_ip = QStringLiteral("192.0.2.7");
        ctx.state.last_ip = QStringLiteral("198.51.100.3");
        ctx.state.last_time = QStringLiteral("(11-11-2002 / 08:00:01)");
        // Starts away from zero so that a later 0 proves that opening the window reset the
        // counter.
        ctx.reload_elapsed = 1234;
    }
    NoticeWindow* open() {
        auto* window = new NoticeWindow(ctx, platform, [this] { ++main_window_shown; });
        window->show();
        return window;
    }
    // One Timer_osi tick a clock second later, as the scheduler would count it meanwhile.
    void next_second(NoticeWindow* window, bool scheduler_counts = true) {
        // The clock has to move before the tick, since a tick within the same clock second leaves
        // the countdown unchanged. With scheduler_counts false the counter stays put and only the
        // displayed seconds go down.
        clock.advance_seconds(1);
        if (scheduler_counts) ++ctx.reload_elapsed;
        window->timer_osi_tick();
    }
};

}  // namespace

class TestNoticeWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shows_the_change_on_top_with_one_beep() {
        Fixture f;
        QPointer<NoticeWindow> window = f.open();
        QCOMPARE(window->windowTitle(), QStringLiteral("アドリオ -\u3000お知らせ"));
        QCOMPARE(window->heading_text(), QStringLiteral("IPアドレスの変更を感知しました"));
        QCOMPARE(window->new_ip_text(), QStringLiteral("192.0.2.7"));
        QCOMPARE(window->new_stamp_text(), QStringLiteral("(11-12-2002 / 13:15:12)"));
        QCOMPARE(window->previous_ip_text(), QStringLiteral("198.51.100.3"));
        QCOMPARE(window->previous_stamp_text(), QStringLiteral("(11-11-2002 / 08:00:01)"));
        QCOMPARE(window->countdown_text(), QStringLiteral("(自動Close\u3000残り60秒)"));
        QCOMPARE(window->close_button()->text(), QStringLiteral("閉じる(&C)"));
        QCOMPARE(window->size(), QSize(302, 208));
        QCOMPARE(window->objectName(), QStringLiteral("osirase"));
        QCOMPARE(controls_outside(window), QStringList());
        QCOMPARE(texts_cut_off(window), QStringList());
        // Comparing the whole list also rules out a second call or one that turns topmost off
        // again.
        QCOMPARE(f.platform.topmost_calls, QList<bool>{true});
        QCOMPARE(f.platform.beeps, 1);
        QCOMPARE(f.ctx.reload_elapsed, 0);
        QVERIFY(window->timer_osi().isActive());
        QCOMPARE(window->timer_osi().interval(), 1000);
        window->close();
    }

    void previous_address_display_data() {
        QTest::addColumn<QString>("last_ip");
        QTest::addColumn<QString>("shown");
        // Just the failure marker is replaced by another text; the start-up text and the empty
        // string are shown as they are.
        QTest::newRow("failure marker") << "127.0.0.1" << "取得エラー";
        QTest::newRow("forced at start-up") << "アドリオ起動" << "アドリオ起動";
        QTest::newRow("first run") << "" << "";
    }
    void previous_address_display() {
        QFETCH(QString, last_ip);
        Fixture f;
        f.ctx.state.last_ip = last_ip;
        QPointer<NoticeWindow> window = f.open();
        QTEST(window->previous_ip_text(), "shown");
        QCOMPARE(window->previous_stamp_text(), QStringLiteral("(11-11-2002 / 08:00:01)"));
        QCOMPARE(f.ctx.state.last_ip, last_ip);
        window->close();
    }

    void network_text_is_shown_as_plain_text_in_the_fixed_pitch_font() {
        Fixture f;
        f.ctx.state.current_ip = QStringLiteral("<h1>x</h1>");
        f.ctx.state.last_ip = QStringLiteral("<b>y</b>");
        f.ctx.state.last_time = QStringLiteral("<i>(t)</i>");
        QPointer<NoticeWindow> window = f.open();
        const QList<QLabel*> labels = window->findChildren<QLabel*>();
        // Pinning the number of labels makes a newly added one fail here, so its text format gets
        // considered too.
        QCOMPARE(labels.size(), 8);
        for (const QLabel* label : labels) QCOMPARE(label->textFormat(), Qt::PlainText);
        for (const QString& address : {QStringLiteral("<h1>x</h1>"), QStringLiteral("<b>y</b>")}) {
            const auto shown = std::find_if(labels.begin(), labels.end(),
                                            [&](const QLabel* l) { return l->text() == address; });
            // Leaves the test when no label carries the exact text, before the end iterator could
            // be dereferenced below.
            QVERIFY2(shown != labels.end(), qPrintable(address));
            QVERIFY((*shown)->font().fixedPitch());
        }
        window->close();
    }

    void its_own_timer_counts_down_and_closes() {
        Fixture f;
        QPointer<NoticeWindow> window = f.open();
        // No tick is called by hand in this test: the clock moves one second, and the waiting
        // macro runs the event loop until the window's own timer fires.
        f.clock.advance_seconds(1);
        QTRY_COMPARE(window->countdown_text(), QStringLiteral("(自動Close\u3000残り59秒)"));
        // Jumps the counter to the closing limit instead of waiting a minute. The clock still
        // stands at one second, so it is the counter that closes the window.
        f.ctx.reload_elapsed = 60;
        QTRY_VERIFY(window.isNull());
    }

    void counts_down_once_a_second_and_closes_at_sixty() {
        Fixture f;
        QPointer<NoticeWindow> window = f.open();
        f.next_second(window);
        QCOMPARE(window->countdown_text(), QStringLiteral("(自動Close\u3000残り59秒)"));
        window->timer_osi_tick();  // a second tick within the same clock second
        QCOMPARE(window->countdown_text(), QStringLiteral("(自動Close\u3000残り59秒)"));
        // One second has passed already, so 58 more make 59 and leave 60 - 59 = 1. The counter is
        // then 59 too, one short of closing.
        for (int i = 0; i < 58; ++i) f.next_second(window);
        QCOMPARE(window->countdown_text(), QStringLiteral("(自動Close\u3000残り1秒)"));
        QVERIFY(window->isVisible());
        f.next_second(window);
        QVERIFY(!window->isVisible());
        QVERIFY(!window->timer_osi().isActive());
        // Hiding and stopping the timer happen within the tick, but the deletion needs the event
        // loop.
        QTRY_VERIFY(window.isNull());
        QCOMPARE(f.main_window_shown, 1);
    }

    void without_the_scheduler_the_countdown_goes_below_zero() {
        Fixture f;
        QPointer<NoticeWindow> window = f.open();
        // The counter stays at 0 while 62 clock seconds pass, giving 60 - 62 = -2 on display. The
        // window stays open because the displayed number does not decide the closing.
        for (int i = 0; i < 62; ++i) f.next_second(window, false);
        QCOMPARE(window->countdown_text(), QStringLiteral("(自動Close\u3000残り-2秒)"));
        QCOMPARE(texts_cut_off(window), QStringList());
        QVERIFY(window->isVisible());

        // Closing the auto-reload dialog sets the counter past 60: the next tick closes.
        f.ctx.reload_elapsed = 1801;
        window->timer_osi_tick();
        QVERIFY(!window->isVisible());
    }

    void closing_shows_the_main_window_only_off_the_tray_data() {
        QTest::addColumn<int>("tray_mode");
        QTest::addColumn<int>("shown");
        // The second number is how many times one closed window calls the main window callback.
        QTest::newRow("on screen") << 0 << 1;
        QTest::newRow("in the tray") << 1 << 0;
    }
    void closing_shows_the_main_window_only_off_the_tray() {
        QFETCH(int, tray_mode);
        Fixture f;
        f.ctx.settings.tray_mode = static_cast<std::uint8_t>(tray_mode);
        QPointer<NoticeWindow> button_closed = f.open();
        QTest::mouseClick(button_closed->close_button(), Qt::LeftButton);
        button_closed->close();  // closed again before it is gone: its closing steps ran already
        QTRY_VERIFY(button_closed.isNull());
        QPointer<NoticeWindow> key_closed = f.open();
        QTest::keyClick(key_closed, Qt::Key_Escape);
        QTRY_VERIFY(key_closed.isNull());
        QFETCH(int, shown);
        // Two windows were closed, one by button and one by Escape, so 2 calls are expected on
        // screen and 0 in the tray. A repeated call from the extra close() would make it 3.
        QCOMPARE(f.main_window_shown, 2 * shown);
    }
};

QTEST_MAIN(TestNoticeWindow)
#include "test_notice_window.moc"
