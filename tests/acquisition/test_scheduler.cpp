/*
 * Checks the count of seconds that starts a new acquisition at 1800 and shows the minutes left in
 * a caption. A test sets reload_elapsed in the context, moves the clock and calls tick(), which
 * counts only if the seconds field differs from last_second, then writes the caption and, once the
 * period is over, starts a cycle. That start puts the count back to 0 and empties last_second.
 * Only the last test lets the scheduler's own timer run. Tests that start a cycle end it with
 * stop_and_close().
 */
#include <QTest>

#include "acquisition/scheduler.h"
#include "acquisition_rig.h"

// The scheduler against a clock moved by hand; its ticks are called directly.
class TestScheduler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void minutes_left_data();
    void minutes_left();
    void restart_at_1800_keeps_tray_texts();
    void start_delay_data();
    void start_delay();
    void two_ticks_in_one_second();
    void manual_start_resets_the_count();
    void timer3_switch();
};

namespace {

struct SchedulerRig : AcquisitionRig {
    // The rig is given a closed port, so a started cycle finds no service to answer it. The base
    // class is complete before scheduler is built from its members.
    SchedulerRig() : AcquisitionRig(closed_port()), scheduler(ctx, view, *acquisition) {}
    // One counted second later.
    void next_second_tick() {
        // The clock moves first, because a tick within a second already seen is not counted.
        clock.advance_seconds(1);
        scheduler.tick();
    }
    Scheduler scheduler;
};

// The number comes with its sign place: a blank before a positive number, as in " 30", and the
// minus in "-1".
QString caption(const QString& number_with_sign) {
    return QStringLiteral("(次回再取得 ") + number_with_sign + QStringLiteral("分後）");
}

}  // namespace

// The captions fit 30 less the whole minutes in elapsed_before: 59 holds none and gives 30, 60
// holds one and gives 29, 1739 holds 28 and gives 2.
void TestScheduler::minutes_left_data() {
    QTest::addColumn<int>("elapsed_before");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("elapsed_after");

    QTest::newRow("1") << 0 << caption(QStringLiteral(" 30")) << 1;
    QTest::newRow("60") << 59 << caption(QStringLiteral(" 30")) << 60;
    QTest::newRow("61") << 60 << caption(QStringLiteral(" 29")) << 61;
    QTest::newRow("1740") << 1739 << caption(QStringLiteral(" 2")) << 1740;
    QTest::newRow("1741") << 1740 << caption(QStringLiteral(" 1")) << 1741;
    QTest::newRow("1800 restarts") << 1799 << caption(QStringLiteral(" 1")) << 0;
    // A count already at or past 1800 restarts too, so the limit is not tested for equality alone.
    // 1800 holds 30 whole minutes, which leaves 0.
    QTest::newRow("1801 restarts") << 1800 << caption(QStringLiteral(" 0")) << 0;
    QTest::newRow("1802 restarts") << 1801 << caption(QStringLiteral(" 0")) << 0;
    // 1860 holds 31 whole minutes, so the caption goes below zero for this one tick.
    QTest::newRow("1861 negative") << 1860 << caption(QStringLiteral("-1")) << 0;
}

void TestScheduler::minutes_left() {
    QFETCH(int, elapsed_before);
    QFETCH(QString, caption);
    QFETCH(int, elapsed_after);

    SchedulerRig rig;
    rig.ctx.reload_elapsed = static_cast<std::int16_t>(elapsed_before);
    rig.next_second_tick();
    QCOMPARE(rig.view.reload_caption, caption);
    QCOMPARE(rig.ctx.reload_elapsed, elapsed_after);
    // A tick that only counts leaves at least 1 in these rows, so an expected 0 marks a restart.
    const bool restarted = elapsed_after == 0;
    QCOMPARE(rig.acquisition->state().acquiring, std::uint8_t(restarted ? 1 : 0));
    // The rig's clock starts at 13:15:12, so a tick that only counted has stored "13".
    QCOMPARE(rig.ctx.last_second, restarted ? QString() : QStringLiteral("13"));
    rig.acquisition->stop_and_close();
}

void TestScheduler::restart_at_1800_keeps_tray_texts() {
    SchedulerRig rig;
    rig.ctx.settings.tray_mode = 1;
    rig.ctx.reload_elapsed = 1799;
    // These values differ from what the restart sets, so each check below proves a change and not
    // a leftover.
    rig.view.interval = QStringLiteral("5000");
    rig.view.response = QStringLiteral("old reply");
    rig.view.ip_cap = QStringLiteral("192.0.2.1");
    rig.view.lan_button_enabled = true;

    rig.next_second_tick();
    QCOMPARE(rig.view.caption, QStringLiteral("IPアドレス取得中 - アドリオ"));
    QCOMPARE(rig.view.ip_cap, QStringLiteral("IPアドレスを取得しています..."));
    QVERIFY(!rig.view.ip_cap_enabled);
    QCOMPARE(rig.view.ip_cap_point_size, 10.0);
    QVERIFY(rig.view.response.isEmpty());
    // The expected line is built with the starting time 13:15:12, but the cycle began one second
    // later, hence the replacement.
    QCOMPARE(rig.view.log, rig.host_line(QStringLiteral("127.0.0.1"), kConnectMsg).replace(
                               QStringLiteral("13:15:12"), QStringLiteral("13:15:13")));
    QCOMPARE(rig.view.interval, QStringLiteral("1000"));
    QVERIFY(!rig.view.lan_button_enabled);
    QVERIFY(rig.acquisition->timer1().isActive());
    QCOMPARE(rig.acquisition->state().request_pending, std::uint8_t(1));
    QVERIFY(rig.view.tray_refreshes.isEmpty());

    // The restarting tick leaves the caption it counted; the restart emptied last_second,
    // so the next tick counts even within the same clock second.
    QCOMPARE(rig.view.reload_caption, caption(QStringLiteral(" 1")));
    rig.scheduler.tick();
    QCOMPARE(rig.ctx.reload_elapsed, 1);
    QCOMPARE(rig.view.reload_caption, caption(QStringLiteral(" 30")));
    rig.acquisition->stop_and_close();
}

void TestScheduler::start_delay_data() {
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("first_caption");

    QTest::newRow("10 s") << 10 << caption(QStringLiteral(" 1"));
    // The count starts at 1800 - 300 = 1500, which holds 25 whole minutes and leaves 5.
    QTest::newRow("300 s") << 300 << caption(QStringLiteral(" 5"));
    // The count starts at 1799, so the first tick already restarts and the loop in the test does
    // not run.
    QTest::newRow("1 s") << 1 << caption(QStringLiteral(" 1"));
}

void TestScheduler::start_delay() {
    QFETCH(int, delay);
    QFETCH(QString, first_caption);

    SchedulerRig rig;
    rig.ctx.reload_elapsed = static_cast<std::int16_t>(1800 - delay);
    rig.next_second_tick();
    QCOMPARE(rig.view.reload_caption, first_caption);
    // Starts at 2 because one tick is already done. The state is checked before each tick, so the
    // cycle must begin exactly at tick number delay, neither earlier nor later.
    for (int second = 2; second <= delay; ++second) {
        QCOMPARE(rig.acquisition->state().acquiring, std::uint8_t(0));
        rig.next_second_tick();
    }
    QCOMPARE(rig.acquisition->state().acquiring, std::uint8_t(1));
    QCOMPARE(rig.ctx.reload_elapsed, 0);
    QVERIFY(rig.view.log.contains(kConnectMsg));
    rig.acquisition->stop_and_close();
}

void TestScheduler::two_ticks_in_one_second() {
    SchedulerRig rig;
    rig.next_second_tick();
    // 400 ms stay within the same clock second, so this tick is ignored; the 600 ms below complete
    // the second and the next tick counts.
    rig.clock.advance_ms(400);
    rig.scheduler.tick();
    QCOMPARE(rig.ctx.reload_elapsed, 1);
    rig.clock.advance_ms(600);
    rig.scheduler.tick();
    QCOMPARE(rig.ctx.reload_elapsed, 2);
    // A skipped second is lost: the count follows ticks that see a new seconds field.
    rig.clock.advance_seconds(5);
    rig.scheduler.tick();
    QCOMPARE(rig.ctx.reload_elapsed, 3);
}

void TestScheduler::manual_start_resets_the_count() {
    SchedulerRig rig;
    rig.ctx.reload_elapsed = 1000;
    rig.next_second_tick();
    // 1000 seconds hold 16 whole minutes, which leaves 14.
    QCOMPARE(rig.view.reload_caption, caption(QStringLiteral(" 14")));
    rig.acquisition->start_acquisition();
    rig.next_second_tick();
    // The manual start put the count to 0, so this tick makes it 1; without the reset it would be
    // 1002.
    QCOMPARE(rig.ctx.reload_elapsed, 1);
    QCOMPARE(rig.view.reload_caption, caption(QStringLiteral(" 30")));
    rig.acquisition->stop_and_close();
}

void TestScheduler::timer3_switch() {
    SchedulerRig rig;
    QVERIFY(!rig.scheduler.enabled());
    rig.scheduler.set_enabled(true);
    QVERIFY(rig.scheduler.enabled());
    QCOMPARE(rig.scheduler.timer3().interval(), 1000);
    // Its own timer counts: one clock second later the count and the caption move on.
    rig.clock.advance_seconds(1);
    // The timer runs in real time while the clock moved only once, so further ticks see the same
    // second and the count stays at 1 however long the wait takes.
    QTRY_COMPARE(rig.ctx.reload_elapsed, std::int16_t(1));
    QCOMPARE(rig.view.reload_caption, caption(QStringLiteral(" 30")));
    rig.scheduler.set_enabled(false);
    QVERIFY(!rig.scheduler.enabled());
    // Switched off, its timer no longer runs: nothing counts however long the clock goes on.
    QVERIFY(!rig.scheduler.timer3().isActive());
    // The clock moves on so that a stray tick would count and show up as 2.
    rig.clock.advance_seconds(1);
    QCoreApplication::processEvents();
    QCOMPARE(rig.ctx.reload_elapsed, std::int16_t(1));
}

QTEST_MAIN(TestScheduler)
#include "test_scheduler.moc"
