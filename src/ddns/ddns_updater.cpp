/*
 * Carries each dynamic DNS entry through a turn: decide which families are due, fetch the secret
 * if the provider needs one, send on a worker, record the outcome and report it. A Turn holds a
 * copy of the entry and its addresses and travels through start(), launch(), send() and finish(),
 * so later changes to the entry list do not reach it. The set of running sections belongs to the
 * object's own thread and keeps an entry to one turn at a time. Workers share only the state store
 * and the stop flag with the updater.
 */
#include "ddns/ddns_updater.h"

#include <QPointer>

#include <algorithm>

#include "core/global_address.h"
#include "core/app_context.h"
#include "core/background_work.h"
#include "core/clock.h"
#include "ddns/ddns_text.h"
#include "net/curl_loader.h"
#include "secrets/secret_store.h"

namespace {

// Called for failed verdicts only, so the default case stands for a retry.
QString failure_note(DdnsVerdict verdict) {
    switch (verdict) {
        case DdnsVerdict::Stop: return QStringLiteral("（設定を変えるまで更新しません）");
        case DdnsVerdict::Wait: return QStringLiteral("（30分以上待ってから再試行します）");
        default: return QStringLiteral("（次回の取得時に再試行します）");
    }
}

QString local_time_of_day(const QDateTime& t) { return t.toLocalTime().toString(QStringLiteral("HH:mm")); }

}  // namespace

DdnsUpdater::DdnsUpdater(const Clock& clock, QString data_dir, SecretStore* secrets, DdnsEndpoints endpoints,
                         QObject* parent)
    : QObject(parent),
      clock_(clock),
      store_(std::make_shared<DdnsStateStore>(std::move(data_dir))),
      secrets_(secrets),
      endpoints_(std::move(endpoints)),
      work_(std::make_unique<BackgroundWork>(kShutdownBound)) {}

// The flag must be set before the wait: otherwise the workers' requests would go on towards their
// own time limit while the destructor waits for them.
DdnsUpdater::~DdnsUpdater() {
    stopping_->store(true);
    work_.reset();
}

namespace {
// Only an address that can be this PC's on the internet goes to a provider.
bool is_global_ipv4(const QString& ip) { return global_address::checked_ipv4(ip) == ip; }
}  // namespace

// When the shown text is not a global IPv4 address, the last good one is passed with ipv4_failed
// set: it may accompany an IPv6 update but is never sent as an IPv4 update itself.
DdnsAddresses present_ddns_addresses(const AppContext& ctx) {
    const QString& shown = ctx.state.current_ip;
    const bool obtained = is_global_ipv4(shown);
    const bool monitored = ctx.extended.ipv6.enabled;
    return DdnsAddresses{obtained ? shown : ctx.ipv6.last_good_ip, !obtained, monitored,
                         monitored ? ctx.ipv6.current : QString()};
}

// A turn under way keeps its own copy of the entry, and so ends and is recorded with the settings
// it began with.
void DdnsUpdater::set_entries(QList<DdnsEntry> entries) { entries_ = std::move(entries); }

// The pointer leads into entries_ and is good only until the list is next replaced.
const DdnsEntry* DdnsUpdater::find(const QString& section) const {
    for (const DdnsEntry& entry : entries_)
        if (entry.section == section) return &entry;
    return nullptr;
}

// Each entry's families are judged separately: those due go into the turn's ip and ip6, the others
// into set_aside with their reason. With IPv4 already sent and IPv6 due, only ip6 is set, while
// current_ip still tells the provider the IPv4 address.
void DdnsUpdater::address_acquired(const DdnsAddresses& addresses) {
    if (entries_.isEmpty()) return;
    const bool have_ip = is_global_ipv4(addresses.ip);
    const bool have_ip6 = addresses.ipv6_monitored && ddns_text::is_canonical_ipv6(addresses.ip6);
    if (!have_ip && !have_ip6) return;
    const QDateTime now = clock_.now();
    const QList<DdnsEntry> entries = entries_;  // a report's receiver may change the list
    for (const DdnsEntry& entry : entries) {
        // A running entry is passed over, not queued: an address that changed meanwhile is judged
        // at the next acquisition.
        if (!entry.enabled || is_running(entry.section)) continue;
        Turn turn;
        turn.entry = entry;
        turn.current_ip = have_ip ? addresses.ip : QString();
        turn.current_ip6 = have_ip6 ? addresses.ip6 : QString();
        bool asked = false;  // a family of the entry had something to be sent
        for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
            if (!asks_for(entry.families, family)) continue;
            // Without a fresh IPv4 address the family does not count as asked for, so an entry of
            // IPv4 alone gets no report from this acquisition.
            if (family == IpFamily::V4 && (!have_ip || addresses.ipv4_failed)) continue;
            asked = true;
            if (family == IpFamily::V6) {
                if (!have_ip6) {
                    note_missing_ipv6(entry, addresses, turn);
                    continue;
                }
                // With the address back, a later loss is logged again.
                ipv6_missing_told_.remove(entry.section);
            }
            const QString& ip = family == IpFamily::V4 ? turn.current_ip : turn.current_ip6;
            const DdnsEntryState state = store_->entry(ddns_state::record_of(entry.section, family));
            const ddns_rules::Due due = ddns_rules::due(state, entry.fingerprint(), ip, now);
            if (due == ddns_rules::Due::Yes)
                (family == IpFamily::V4 ? turn.ip : turn.ip6) = ip;
            else
                turn.set_aside.append(skipped(family, due, state));
        }
        // None of the entry's families took part in this acquisition, so there is nothing to
        // report.
        if (!asked) continue;
        if (turn.sends(IpFamily::V4) || turn.sends(IpFamily::V6))
            start(turn);
        else
            report(entry, turn.set_aside, false);
    }
}

// An entry of IPv6 without an IPv6 address: nothing of IPv6 is sent, and the log tells it once
// for each reason in a row.
void DdnsUpdater::note_missing_ipv6(const DdnsEntry& entry, const DdnsAddresses& addresses, Turn& turn) {
    QString why;
    if (!addresses.ipv6_monitored) why = QStringLiteral("IPv6 を監視していません");
    else if (!addresses.ipv6_trouble.isEmpty()) why = addresses.ipv6_trouble;
    else why = QStringLiteral("IPv6アドレスがありません");
    turn.set_aside.append({IpFamily::V6, DdnsReport::Outcome::Failed, why});
    // A failed reading and a plain lack of an address share the kind "none": going from one to the
    // other, or to a different trouble text, adds no log line. Switching monitoring off or on
    // does.
    const QString kind = !addresses.ipv6_monitored ? QStringLiteral("off") : QStringLiteral("none");
    if (ipv6_missing_told_.value(entry.section) == kind) return;
    ipv6_missing_told_.insert(entry.section, kind);
    if (log_) log_(QStringLiteral("[%1] %2．．．IPv6アドレスは更新しません．．．").arg(entry.name, why));
}

// Skips the due check that address_acquired() makes. False is returned before anything is marked
// as running, and then no report follows.
bool DdnsUpdater::update_now(const QString& section, const DdnsAddresses& addresses) {
    const DdnsEntry* entry = find(section);
    if (entry == nullptr || is_running(section)) return false;
    Turn turn;
    turn.entry = *entry;
    // The worker reads this too and leaves out its own due check.
    turn.by_user = true;
    if (is_global_ipv4(addresses.ip)) turn.current_ip = addresses.ip;
    if (addresses.ipv6_monitored && ddns_text::is_canonical_ipv6(addresses.ip6)) turn.current_ip6 = addresses.ip6;
    // The last good IPv4 address stays in current_ip after a failed acquisition, but only a fresh
    // one is sent.
    if (asks_for(entry->families, IpFamily::V4) && !addresses.ipv4_failed) turn.ip = turn.current_ip;
    if (asks_for(entry->families, IpFamily::V6)) turn.ip6 = turn.current_ip6;
    if (!turn.sends(IpFamily::V4) && !turn.sends(IpFamily::V6)) return false;
    start(turn);
    return true;
}

// The record is read from the store at each call. For a section without an entry the recorded
// results are still given, with stopped false.
DdnsSummary DdnsUpdater::summary(const QString& section, IpFamily family) const {
    const DdnsEntryState state = store_->entry(ddns_state::record_of(section, family));
    DdnsSummary summary;
    summary.time = state.result_at;
    summary.answer = state.result;
    summary.kind = state.result_kind;
    summary.sent_ip = state.sent_ip;
    summary.sent_at = state.sent_at;
    const DdnsEntry* entry = find(section);
    // A stop holds only for the settings that were refused: once the fingerprint differs, the
    // entry no longer counts as stopped.
    summary.stopped = entry != nullptr && !state.stopped_for.isEmpty() && state.stopped_for == entry->fingerprint();
    return summary;
}

void DdnsUpdater::start(const Turn& turn) {
    const DdnsEntry& entry = turn.entry;
    // Marked before the secret is asked for, so that no second turn of the entry starts while the
    // keyring is still busy. The mark goes when the worker's outcome comes back.
    running_.insert(entry.section);
    const DdnsProvider* provider = ddns_providers::find(entry.provider);
    // An unknown provider also goes on without a secret; send() then turns it into a result that
    // is logged and reported like others.
    if (provider == nullptr || !provider->needs_secret(entry) || secrets_ == nullptr) {
        launch(turn, QString());
        return;
    }
    // The keyring may take its time: the update starts once it has answered.
    QPointer<DdnsUpdater> self(this);
    const QString key = entry.secret_key();
    // The turn is captured by value and the updater through a guarded pointer, as the answer may
    // come after either the caller's turn or the updater itself is gone.
    secrets_->prefetch(key, [self, turn, key] {
        if (!self) return;
        Turn told = turn;
        const QString secret = self->secrets_->value(key);
        // The turn goes on without the secret, so that the reason reaches the log and the report
        // by the usual way and the running mark is cleared.
        if (secret.isEmpty()) told.secret_missing = self->secrets_->why_missing(key);
        self->launch(told, secret);
    });
}

namespace {
// How a worker's turn ended.
struct Sent {
    bool nothing_due = false;  // another program sent it meanwhile: nothing went out
    bool stopped = false;      // cut short because the updater goes: nobody is left to tell
    DdnsResult result;
    QString store_error;
};
}  // namespace

// The first function given to run() works on the worker thread and touches no member of the
// updater; the second takes its outcome back on the updater's thread, where running_, the log and
// the signals may be used.
void DdnsUpdater::launch(const Turn& planned, const QString& secret) {
    // Loaded here, on this thread, before any worker uses it.
    (void)curl_loader::service();
    // Taken here so that the worker need not touch clock_, which is only a reference. The same
    // moment serves the due check and the record.
    const QDateTime now = clock_.now();
    // What the worker takes is its own or shared: it may outlive the updater.
    auto turn = std::make_shared<Turn>(planned);
    work_->run(
        [turn, store = store_, secret, now, endpoints = endpoints_, stop = stopping_] {
            Sent sent;
            const DdnsEntry& entry = turn->entry;
            // Computed once, so that what is checked and what is recorded refer to the same
            // settings.
            const QString fingerprint = entry.fingerprint();
            // Another program on the same folder (adrio --once --update) may have sent it meanwhile.
            if (!turn->by_user) {
                // Families are dropped one by one: if both were due and IPv4 has been sent
                // elsewhere since, IPv4 moves to set_aside and IPv6 still goes out.
                for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
                    if (!turn->sends(family)) continue;
                    const DdnsEntryState state = store->entry(ddns_state::record_of(entry.section, family));
                    const ddns_rules::Due due = ddns_rules::due(state, fingerprint, turn->address(family), now);
                    if (due == ddns_rules::Due::Yes) continue;
                    turn->set_aside.append(skipped(family, due, state));
                    turn->drop(family);
                }
                if (!turn->sends(IpFamily::V4) && !turn->sends(IpFamily::V6)) {
                    sent.nothing_due = true;
                    return sent;
                }
            }
            sent.result = send(*turn, secret, endpoints, *stop, &sent.stopped);
            // A cut-short result says nothing about the provider; recording it would store a
            // failure that never happened.
            if (sent.stopped) return sent;
            for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
                if (!turn->sends(family)) continue;
                // Each family has its own section and is written in its own change. A failure for
                // one does not keep the other from being recorded, and the first error is the one
                // told.
                const QString error = store->update_entry(ddns_state::record_of(entry.section, family), [&](DdnsEntryState& state) {
                    ddns_rules::record(state, sent.result.of(family), fingerprint, turn->address(family), now);
                });
                if (sent.store_error.isEmpty()) sent.store_error = error;
            }
            return sent;
        },
        [this, turn](const Sent& sent) {
            // Returns before any member of the updater is touched.
            if (sent.stopped) return;
            // Removed before the report, so that a receiver of entry_done may start the entry
            // again at once.
            running_.remove(turn->entry.section);
            if (sent.nothing_due)
                report(turn->entry, turn->set_aside, false);
            else
                finish(*turn, sent.result, sent.store_error);
            // Checked after the report: if a receiver started another turn, the updater is not
            // idle.
            if (is_idle()) Q_EMIT idle();
        });
}

// Runs on the worker thread and is static, so everything it needs comes in as arguments and it
// cannot reach the updater's members.
DdnsResult DdnsUpdater::send(const Turn& turn, const QString& secret, const DdnsEndpoints& endpoints,
                              const std::atomic<bool>& stop, bool* stopped) {
    const DdnsEntry& entry = turn.entry;
    const DdnsProvider* provider = ddns_providers::find(entry.provider);
    if (provider == nullptr) return DdnsResult::whole(DdnsVerdict::Stop, QStringLiteral("不明な provider です"), entry.hosts);
    // An absent secret gives Retry rather than Stop, so the user is told of another try at a later
    // acquisition, not of a halt until the settings change.
    if (provider->needs_secret(entry) && secret.isEmpty())
        return DdnsResult::whole(DdnsVerdict::Retry,
                                 turn.secret_missing.isEmpty() ? QStringLiteral("パスワード（トークン）が設定されていません")
                                                               : turn.secret_missing,
                                 entry.hosts);
    // The time limit starts here, on the worker: waiting for the keyring or for a free worker does
    // not use it up.
    DdnsHttp http(endpoints, QDeadlineTimer(endpoints.time_limit_ms), &stop);
    const DdnsResult result =
        provider->update(DdnsUpdate{entry, secret, turn.ip, turn.ip6, turn.current_ip, turn.current_ip6}, http);
    *stopped = http.stopped();
    return result;
}

// Logs each host's outcome first, then condenses the result to one part per family sent and adds
// the families set aside, so that the entry gets a single report.
void DdnsUpdater::finish(Turn turn, const DdnsResult& result, const QString& store_error) {
    const DdnsEntry& entry = turn.entry;
    log_result(turn, result);
    if (!store_error.isEmpty() && log_)
        log_(QStringLiteral("[%1] 更新の記録を保存出来ませんでした．．．%2").arg(entry.name, ddns_text::one_line(store_error)));

    QList<Part> parts;
    for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
        if (!turn.sends(family)) continue;
        const DdnsResult mine = result.of(family);
        const DdnsVerdict verdict = mine.verdict();
        Part part{family, DdnsReport::Outcome::Failed, QString()};
        if (verdict == DdnsVerdict::Updated) part.outcome = DdnsReport::Outcome::Updated;
        else if (verdict == DdnsVerdict::Unchanged) part.outcome = DdnsReport::Outcome::Unchanged;
        else part.reason = mine.answer() + failure_note(verdict);
        parts.append(part);
    }
    // With IPv4 updated and IPv6 still waiting, the report gets both parts and comes out as
    // failed, with the reason of IPv6.
    parts += turn.set_aside;
    report(entry, parts, true);
}

// Turns a due decision other than Yes into a part of the report. An address already sent counts as
// unchanged; the other cases are failures that quote the server's last answer when there is one.
DdnsUpdater::Part DdnsUpdater::skipped(IpFamily family, ddns_rules::Due due, const DdnsEntryState& state) {
    Part part{family, DdnsReport::Outcome::Failed, QString()};
    const QString last = state.result.isEmpty() ? QString() : QStringLiteral(" (前回の応答: %1)").arg(state.result);
    switch (due) {
        // Both callers handle Yes before coming here; the case only completes the switch.
        case ddns_rules::Due::Yes:
        case ddns_rules::Due::AlreadySent: part.outcome = DdnsReport::Outcome::Unchanged; break;
        case ddns_rules::Due::Stopped:
            part.reason = QStringLiteral("設定を変えるまで更新しません") + last;
            break;
        case ddns_rules::Due::Waiting:
            part.reason = QStringLiteral("%1 まで待っています").arg(local_time_of_day(state.wait_until)) + last;
            break;
        case ddns_rules::Due::Pacing:
            part.reason = QStringLiteral("前回の失敗から5分経っていません") + last;
            break;
    }
    return part;
}

// One report for the entry's turn: a failure of either family is the entry's, and so, failing
// none, is an update. An entry of both families names the family of each reason, unless the
// two share it.
void DdnsUpdater::report(const DdnsEntry& entry, const QList<Part>& parts, bool sent) {
    DdnsReport done;
    done.section = entry.section;
    done.name = entry.name;
    done.sent = sent;
    // Starts at Unchanged and only rises: an update lifts it to Updated, and any failure below
    // overrides both.
    done.outcome = DdnsReport::Outcome::Unchanged;
    QList<Part> failed;
    for (const Part& part : parts) {
        if (part.outcome == DdnsReport::Outcome::Failed) failed.append(part);
        else if (part.outcome == DdnsReport::Outcome::Updated && done.outcome == DdnsReport::Outcome::Unchanged)
            done.outcome = DdnsReport::Outcome::Updated;
    }
    if (!failed.isEmpty()) {
        done.outcome = DdnsReport::Outcome::Failed;
        // Parts set aside come after those sent, so a failed IPv6 update can stand before a
        // waiting IPv4; sorting gives the reasons a fixed order.
        std::sort(failed.begin(), failed.end(), [](const Part& a, const Part& b) { return a.family < b.family; });
        // Two failures mean one of each family, as a turn holds at most one part per family.
        const bool shared = failed.size() == 2 && failed[0].reason == failed[1].reason;
        QStringList reasons;
        for (const Part& part : failed) {
            const bool named = entry.families == DdnsFamilies::Both && !shared;
            reasons.append((named ? (part.family == IpFamily::V4 ? QStringLiteral("IPv4: ") : QStringLiteral("IPv6: "))
                                  : QString()) + part.reason);
            if (shared) break;
        }
        done.reason = reasons.join(QStringLiteral(" / "));
    }
    Q_EMIT entry_done(done);
}

void DdnsUpdater::log_result(const Turn& turn, const DdnsResult& result) {
    if (!log_) return;
    const DdnsEntry& entry = turn.entry;
    QStringList sent;
    for (const IpFamily family : {IpFamily::V4, IpFamily::V6})
        if (turn.sends(family)) sent.append(turn.address(family));
    const QString all_sent = sent.join(QStringLiteral(" と "));
    for (const DdnsHostOutcome& host : result.hosts) {
        // An outcome without a family covers the whole request, so its line names every address
        // sent, joined by " と ".
        const QString ip = host.family ? turn.address(*host.family) : all_sent;
        // Without a host name the particle goes too, so that the sentence still reads properly.
        const QString target = host.host.isEmpty() ? QString() : host.host + QStringLiteral(" を ");
        const QString unchanged = host.host.isEmpty() ? QString() : host.host + QStringLiteral(" は");
        switch (host.verdict) {
            case DdnsVerdict::Updated:
                log_(QStringLiteral("[%1] %2%3 に更新しました．．．").arg(entry.name, target, ip));
                break;
            case DdnsVerdict::Unchanged:
                log_(QStringLiteral("[%1] %2既に %3 です．．．").arg(entry.name, unchanged, ip));
                break;
            default:
                log_(QStringLiteral("[%1] %2%3 に更新出来ませんでした．．．%4%5")
                         .arg(entry.name, target, ip, host.answer, failure_note(host.verdict)));
        }
    }
}
