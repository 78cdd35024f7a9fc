/*
 * Counts acquisition cycles by polling the acquiring flag every 5 ms and starts the next one until
 * the goal is met. The last cycle sets reporting_, and later polls hold the report back until the
 * history is idle. The warm-up report then waits on standard input, which resets the count and
 * starts the soak.
 */
#include "soak_driver.h"

#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

#include "acquisition/acquisition.h"
#include "app/adrio_app.h"
#include "history/history_recorder.h"

SoakDriver::SoakDriver(AdrioApp& app, int warmup_cycles, int soak_cycles, QObject* parent)
    : QObject(parent), app_(app), warmup_cycles_(warmup_cycles), soak_cycles_(soak_cycles) {
    connect(&poll_timer_, &QTimer::timeout, this, &SoakDriver::poll);
    poll_timer_.start(5);
}

void SoakDriver::poll() {
    if (app_.acquisition().state().acquiring == 1) return;
    if (!reporting_) {
        cycle_ended();
        return;
    }
    if (app_.history().busy()) return;
    reporting_ = false;
    poll_timer_.stop();
    report();
}

void SoakDriver::cycle_ended() {
    ++ended_;
    if (soaking_) (app_.context().state.current_ip == kFailureMarker ? failed_ : ok_) += 1;
    const int goal = soaking_ ? soak_cycles_ : warmup_cycles_;
    // With a goal of 3, the first two ends each start another cycle and the third leads to the
    // report.
    if (ended_ < goal) {
        app_.acquisition().start_acquisition();
        return;
    }
    reporting_ = true;
}

void SoakDriver::report() {
    if (soaking_) {
        std::printf("done ok=%d failed=%d\n", ok_, failed_);
        std::fflush(stdout);
        return;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &SoakDriver::go_on);
}

void SoakDriver::go_on() {
    char buffer[64];
    // At end of input the descriptor stays readable, so the notifier must be off or it would fire
    // without pause.
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) input_->setEnabled(false);
    if (soaking_) return;
    input_->setEnabled(false);
    soaking_ = true;
    ended_ = 0;
    app_.acquisition().start_acquisition();
    poll_timer_.start(5);
}
