#include "ddns/ddns_updater.h"

#include <QPointer>
#include <QThread>

#include "core/clock.h"
#include "ddns/ddns_text.h"
#include "notify/curl_library.h"
#include "secrets/secret_store.h"

namespace {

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
    : QObject(parent), clock_(clock), store_(std::move(data_dir)), secrets_(secrets), endpoints_(std::move(endpoints)) {}

DdnsUpdater::~DdnsUpdater() {
    for (const auto& thread : threads_) thread->wait();
}

void DdnsUpdater::set_entries(QList<DdnsEntry> entries) { entries_ = std::move(entries); }

const DdnsEntry* DdnsUpdater::find(const QString& section) const {
    for (const DdnsEntry& entry : entries_)
        if (entry.section == section) return &entry;
    return nullptr;
}

void DdnsUpdater::address_acquired(const QString& ip) {
    if (entries_.isEmpty()) return;
    if (!ddns_text::is_dotted_ipv4(ip)) return;
    const QDateTime now = clock_.now();
    const QList<DdnsEntry> entries = entries_;  // a report's receiver may change the list
    for (const DdnsEntry& entry : entries) {
        if (!entry.enabled || is_running(entry.section)) continue;
        const DdnsEntryState state = store_.entry(entry.section);
        const ddns_rules::Due due = ddns_rules::due(state, entry.fingerprint(), ip, now);
        if (due == ddns_rules::Due::Yes)
            start(entry, ip, false);
        else
            skipped(entry, due, state);
    }
}

bool DdnsUpdater::update_now(const QString& section, const QString& ip) {
    const DdnsEntry* entry = find(section);
    if (entry == nullptr || is_running(section) || !ddns_text::is_dotted_ipv4(ip)) return false;
    start(*entry, ip, true);
    return true;
}

DdnsSummary DdnsUpdater::summary(const QString& section) const {
    const DdnsEntryState state = store_.entry(section);
    DdnsSummary summary;
    summary.time = state.result_at;
    summary.answer = state.result;
    summary.kind = state.result_kind;
    summary.sent_ip = state.sent_ip;
    summary.sent_at = state.sent_at;
    const DdnsEntry* entry = find(section);
    summary.stopped = entry != nullptr && !state.stopped_for.isEmpty() && state.stopped_for == entry->fingerprint();
    return summary;
}

void DdnsUpdater::start(const DdnsEntry& entry, const QString& ip, bool by_user) {
    running_.insert(entry.section);
    const DdnsProvider* provider = ddns_providers::find(entry.provider);
    if (provider == nullptr || !provider->needs_secret(entry) || secrets_ == nullptr) {
        launch(entry, QString(), ip, by_user);
        return;
    }
    // The keyring may take its time: the update starts once it has answered.
    QPointer<DdnsUpdater> self(this);
    const QString key = entry.secret_key();
    secrets_->prefetch(key, [self, entry, ip, by_user, key] {
        if (self) self->launch(entry, self->secrets_->value(key), ip, by_user);
    });
}

void DdnsUpdater::launch(const DdnsEntry& entry, const QString& secret, const QString& ip, bool by_user) {
    // Loaded here, on this thread, before any worker uses it.
    (void)CurlLibrary::get();
    const QDateTime now = clock_.now();
    DdnsStateStore* store = &store_;
    const DdnsEndpoints endpoints = endpoints_;
    threads_.push_back(std::unique_ptr<QThread>(QThread::create([this, store, entry, secret, ip, by_user, now, endpoints] {
        QThread* worker = QThread::currentThread();
        const QString fingerprint = entry.fingerprint();
        // Another program on the same folder (adrio --once --update) may have sent it meanwhile.
        if (!by_user) {
            const DdnsEntryState state = store->entry(entry.section);
            const ddns_rules::Due due = ddns_rules::due(state, fingerprint, ip, now);
            if (due != ddns_rules::Due::Yes) {
                QMetaObject::invokeMethod(this, [this, worker, entry, due, state] {
                    reap(worker, entry.section);
                    skipped(entry, due, state);
                    if (is_idle()) Q_EMIT idle();
                }, Qt::QueuedConnection);
                return;
            }
        }
        const DdnsResult result = send(entry, secret, ip, endpoints);
        const QString store_error = store->update_entry(
            entry.section, [&](DdnsEntryState& state) { ddns_rules::record(state, result, fingerprint, ip, now); });
        QMetaObject::invokeMethod(this, [this, worker, entry, ip, result, store_error] {
            reap(worker, entry.section);
            finish(entry, ip, result, store_error);
            if (is_idle()) Q_EMIT idle();
        }, Qt::QueuedConnection);
    })));
    threads_.back()->start();
}

DdnsResult DdnsUpdater::send(const DdnsEntry& entry, const QString& secret, const QString& ip,
                             const DdnsEndpoints& endpoints) {
    const DdnsProvider* provider = ddns_providers::find(entry.provider);
    if (provider == nullptr) return DdnsResult::whole(DdnsVerdict::Stop, QStringLiteral("不明な provider です"), entry.hosts);
    if (provider->needs_secret(entry) && secret.isEmpty())
        return DdnsResult::whole(DdnsVerdict::Retry, QStringLiteral("パスワード（トークン）が設定されていません"),
                                 entry.hosts);
    DdnsHttp http(endpoints, QDeadlineTimer(endpoints.time_limit_ms));
    return provider->update(DdnsUpdate{entry, secret, ip}, http);
}

void DdnsUpdater::reap(QThread* worker, const QString& section) {
    for (auto it = threads_.begin(); it != threads_.end(); ++it)
        if (it->get() == worker) {
            (*it)->wait();  // its last step was to post this
            threads_.erase(it);
            break;
        }
    running_.remove(section);
}

void DdnsUpdater::finish(const DdnsEntry& entry, const QString& ip, const DdnsResult& result,
                         const QString& store_error) {
    log_result(entry, ip, result);
    if (!store_error.isEmpty() && log_)
        log_(QStringLiteral("[%1] 更新の記録を保存出来ませんでした．．．%2").arg(entry.name, ddns_text::one_line(store_error)));

    DdnsReport done;
    done.section = entry.section;
    done.name = entry.name;
    done.sent = true;
    const DdnsVerdict verdict = result.verdict();
    if (verdict == DdnsVerdict::Updated) done.outcome = DdnsReport::Outcome::Updated;
    else if (verdict == DdnsVerdict::Unchanged) done.outcome = DdnsReport::Outcome::Unchanged;
    else done.reason = result.answer() + failure_note(verdict);
    report(done);
}

void DdnsUpdater::skipped(const DdnsEntry& entry, ddns_rules::Due due, const DdnsEntryState& state) {
    DdnsReport done;
    done.section = entry.section;
    done.name = entry.name;
    const QString last = state.result.isEmpty() ? QString() : QStringLiteral(" (前回の応答: %1)").arg(state.result);
    switch (due) {
        case ddns_rules::Due::Yes:
        case ddns_rules::Due::AlreadySent: done.outcome = DdnsReport::Outcome::Unchanged; break;
        case ddns_rules::Due::Stopped:
            done.reason = QStringLiteral("設定を変えるまで更新しません") + last;
            break;
        case ddns_rules::Due::Waiting:
            done.reason = QStringLiteral("%1 まで待っています").arg(local_time_of_day(state.wait_until)) + last;
            break;
        case ddns_rules::Due::Pacing:
            done.reason = QStringLiteral("前回の失敗から5分経っていません") + last;
            break;
    }
    report(done);
}

void DdnsUpdater::report(DdnsReport done) { Q_EMIT entry_done(done); }

void DdnsUpdater::log_result(const DdnsEntry& entry, const QString& ip, const DdnsResult& result) {
    if (!log_) return;
    for (const DdnsHostOutcome& host : result.hosts) {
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
