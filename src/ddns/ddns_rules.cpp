#include "ddns/ddns_rules.h"

namespace ddns_rules {

namespace {

// now lies before `since` + seconds, and `since` is not in the future.
bool within(const QDateTime& since, qint64 seconds, const QDateTime& now) {
    return since.isValid() && since <= now && now < since.addSecs(seconds);
}

}  // namespace

Due due(const DdnsEntryState& state, const QString& fingerprint, const QString& ip, const QDateTime& now) {
    if (!state.stopped_for.isEmpty() && state.stopped_for == fingerprint) return Due::Stopped;
    if (state.wait_until.isValid() && now < state.wait_until && now.secsTo(state.wait_until) <= kWaitSeconds)
        return Due::Waiting;
    // Sent with other settings (another host name, say) is not sent for these; a record from
    // before the settings were kept with it counts as sent for them.
    const bool same_settings = state.sent_for.isEmpty() || state.sent_for == fingerprint;
    if (state.sent_ip == ip && same_settings && state.sent_at.isValid() && now < state.sent_at.addSecs(kRefreshSeconds))
        return Due::AlreadySent;
    if (within(state.failed_at, kRetryPaceSeconds, now)) return Due::Pacing;
    return Due::Yes;
}

void record(DdnsEntryState& state, const DdnsResult& result, const QString& fingerprint, const QString& ip,
            const QDateTime& now) {
    const DdnsVerdict verdict = result.verdict();
    state.result_at = now;
    state.result = result.answer();
    state.result_kind = ddns_state_text::kind_of(verdict);
    switch (verdict) {
        case DdnsVerdict::Updated:
        case DdnsVerdict::Unchanged:
            state.sent_ip = ip;
            state.sent_at = now;
            state.sent_for = fingerprint;
            state.stopped_for.clear();
            state.wait_until = QDateTime();
            state.failed_at = QDateTime();
            break;
        case DdnsVerdict::Stop: state.stopped_for = fingerprint; break;
        case DdnsVerdict::Wait: state.wait_until = now.addSecs(kWaitSeconds); break;
        case DdnsVerdict::Retry: state.failed_at = now; break;
    }
}

}  // namespace ddns_rules
