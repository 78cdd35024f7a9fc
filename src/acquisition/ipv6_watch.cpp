/*
 * Joins two results that may come in either order, the IPv4 outcome of a cycle and the IPv6
 * reading. phase_ tells what reading_finished has to do: release the IPv4 change parked in
 * obtained_, hand on an IPv6 change after a failed cycle, or only update ctx_.ipv6 and leave the
 * rest to the IPv4 outcome still to come.
 */
#include "acquisition/ipv6_watch.h"

#include <utility>

#include "acquisition/ipv6_state_file.h"
#include "acquisition/reply_address.h"
#include "core/text_format.h"

Ipv6Watch::Ipv6Watch(AppContext& ctx, AcquisitionView& view, AcquisitionOutcomes& change_handling,
                     ServiceEndpoints endpoints, QObject* parent)
    : QObject(parent), ctx_(ctx), view_(view), change_handling_(change_handling), reader_(std::move(endpoints)) {
    connect(&reader_, &Ipv6Reader::finished, this, &Ipv6Watch::reading_finished);
}

void Ipv6Watch::load() {
    monitored_ = monitoring();
    // The address saved at the last exit was obtained then.
    if (reply_address::checked_ipv4(ctx_.state.last_ip)) ctx_.ipv6.last_good_ip = ctx_.state.last_ip;
    if (monitored_) ipv6_state_file::load(ctx_.data_dir, ctx_.ipv6);
    if (shown_changed) shown_changed();
}

void Ipv6Watch::cycle_started() {
    // A cycle that ended with its IPv4 address while the reading was out goes on without it.
    if (phase_ == Phase::ObtainedAwaitingReading) {
        // Cancelled first, so that the old cycle's reading cannot arrive in the new one.
        reader_.cancel();
        hand_on_obtained();
    }
    // Set after hand_on_obtained, which leaves the phase at Idle.
    phase_ = Phase::Cycle;
    if (monitoring()) reader_.start(ctx_.extended.ipv6);
}

void Ipv6Watch::handle_change(const AddressChange& change) {
    ctx_.ipv6.last_good_ip = change.ip;
    obtained_ = change;
    // Not running means that the reading is already in ctx_.ipv6 or that none was started, so
    // there is nothing to wait for.
    if (reader_.running()) {
        phase_ = Phase::ObtainedAwaitingReading;
        return;
    }
    hand_on_obtained();
}

void Ipv6Watch::hand_on_obtained() {
    phase_ = Phase::Idle;
    // Phase and parked change are both cleared before the call out, so the same change cannot be
    // handed on twice.
    AddressChange change = std::exchange(obtained_, AddressChange{});
    add_ipv6_side(change, ctx_);
    // A reading awaited makes the change complete only now.
    change.time = ctx_.now();
    change_handling_.handle_change(change);
}

void Ipv6Watch::hand_on_change_while_failing() {
    const AddressChange change = ipv6_change_while_failing(ctx_, view_.service_text(), ctx_.now());
    if (change.ip6_changed) change_handling_.handle_change(change);
}

void Ipv6Watch::cycle_failed() {
    // Stays Failed after this call, so that a reading still out gets its own check in
    // reading_finished; the call here covers one that came in before the failure.
    phase_ = Phase::Failed;
    hand_on_change_while_failing();
}

void Ipv6Watch::reading_finished(const Ipv6Reading& reading) {
    if (reading_ended) reading_ended(reading);
    Ipv6State& state = ctx_.ipv6;
    const ipv6_tracker::Verdict verdict = ipv6_tracker::observe(state, reading);
    using ipv6_tracker::Verdict;
    if (!reading.address) log(QStringLiteral("[IPv6] 取得できませんでした: ") + reading.cause);
    // Same and Missed leave the address in use as it was, so nothing is logged as new or saved.
    if (verdict == Verdict::Recorded || verdict == Verdict::Changed || verdict == Verdict::Gone) {
        log(state.current.isEmpty() ? QStringLiteral("[IPv6] ") + kNoIpv6
                                    : QStringLiteral("[IPv6] %1 (%2)").arg(state.current, state.origin));
        const QString error = ipv6_state_file::save(ctx_.data_dir, state);
        if (!error.isEmpty())
            log(QStringLiteral("[IPv6] %1 を保存出来ませんでした: %2").arg(ipv6_state_file::kFileName, error));
        if (shown_changed) shown_changed();
    }
    // Comes last because both paths read the state that observe has just updated.
    if (phase_ == Phase::ObtainedAwaitingReading)
        hand_on_obtained();
    else if (phase_ == Phase::Failed)
        hand_on_change_while_failing();
}

void Ipv6Watch::settings_saved() {
    const bool now = monitoring();
    // Without this return, saving an unrelated setting would wipe the recorded address.
    if (now == monitored_) return;
    monitored_ = now;
    // Once the reader is cancelled no finished() follows, so the parked IPv4 change has to go out
    // here or it would stay behind.
    if (phase_ == Phase::ObtainedAwaitingReading) {
        reader_.cancel();
        hand_on_obtained();
    }
    reader_.cancel();
    // The IPv4 address does not depend on IPv6 monitoring and outlives the reset.
    const QString last_good_ip = ctx_.ipv6.last_good_ip;
    ctx_.ipv6 = Ipv6State{};
    ctx_.ipv6.last_good_ip = last_good_ip;
    // Switched on, the first address seen is taken in without a notice; switched off, nothing
    // of it is kept.
    ipv6_state_file::forget(ctx_.data_dir);
    if (shown_changed) shown_changed();
}

void Ipv6Watch::log(const QString& message) { view_.append_log(text_format::log_line(ctx_.now(), message)); }
