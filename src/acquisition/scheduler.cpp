#include "acquisition/scheduler.h"

#include <cmath>

#include "core/text_format.h"

namespace {
constexpr int kPeriodSeconds = 1800;
constexpr int kTickMs = 1000;
}  // namespace

Scheduler::Scheduler(AppContext& ctx, AcquisitionView& view, Acquisition& acquisition, QObject* parent)
    : QObject(parent), ctx_(ctx), view_(view), acquisition_(acquisition), timer3_(this) {
    timer3_.setInterval(kTickMs);
    connect(&timer3_, &QTimer::timeout, this, &Scheduler::tick);
}

void Scheduler::set_enabled(bool enabled) {
    if (enabled) {
        if (timer3_.isActive()) return;
        timer3_.start();
        Q_EMIT switched_on();
    } else {
        timer3_.stop();
    }
}

bool Scheduler::enabled() const { return timer3_.isActive(); }

void Scheduler::tick() {
    // Seconds are counted by watching the clock's seconds field, so the count never runs
    // ahead of the clock, whatever the timer does.
    const QString seconds = text_format::time_text(ctx_.now()).right(2);
    if (seconds != ctx_.last_second) {
        ctx_.last_second = seconds;
        ++ctx_.reload_elapsed;
        const int minutes =
            static_cast<int>(std::floor((kPeriodSeconds - ctx_.reload_elapsed) / 60.0)) + 1;
        // The number carries a leading blank in place of a plus sign.
        const QString number = minutes < 0 ? QString::number(minutes) : QStringLiteral(" ") + QString::number(minutes);
        view_.set_reload_time_caption(QStringLiteral("(次回再取得 ") + number + QStringLiteral("分後）"));
    }
    if (ctx_.reload_elapsed >= kPeriodSeconds) {
        ctx_.reload_elapsed = 0;
        ctx_.last_second.clear();
        acquisition_.restart_from_scheduler();
    }
}
