#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ddns/ddns_entry.h"
#include "ddns/ddns_http.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_rules.h"
#include "ddns/ddns_state.h"

class Clock;
class QThread;
class SecretStore;

// How one entry's turn ended, for a caller that reports entries one by one.
struct DdnsReport {
    enum class Outcome { Updated, Unchanged, Failed };
    QString section;
    QString name;
    Outcome outcome = Outcome::Failed;
    QString reason;     // Failed: why, one line
    bool sent = false;  // a request went out in this turn
};

// The last result of an entry, for a page that lists the entries.
struct DdnsSummary {
    QDateTime time;    // the last try; invalid when there was none
    QString answer;    // what the server answered then
    QString kind;      // "updated", "unchanged", "stop", "wait", "retry"; empty when never tried
    bool stopped = false;  // refused for the present settings: only the user's own update goes out
    QString sent_ip;   // the address last sent successfully
    QDateTime sent_at;
};

// Keeps the dynamic DNS entries on the address. The updates run on worker threads, one per
// entry at a time, each within its time limit; their outcomes come back to the thread of
// this object, which logs them and reports them. The last-sent store decides what is due.
class DdnsUpdater final : public QObject {
    Q_OBJECT
public:
    // The message of a communication-log line, without the time.
    using Log = std::function<void(const QString& message)>;

    // A null store: no entry has a password or a token.
    DdnsUpdater(const Clock& clock, QString data_dir, SecretStore* secrets, DdnsEndpoints endpoints = {},
                QObject* parent = nullptr);
    // Waits for the updates under way: each ends within its time limit.
    ~DdnsUpdater() override;

    void set_entries(QList<DdnsEntry> entries);
    const QList<DdnsEntry>& entries() const { return entries_; }
    void set_log(Log log) { log_ = std::move(log); }

    // An acquisition gave `ip`: every switched-on entry that is due is sent it; every other
    // switched-on entry not under way is reported as it stands.
    void address_acquired(const QString& ip);
    // The user's own request: the entry is sent `ip` whatever the rules say; a success ends
    // a stop. False when the entry is unknown or under way, or the address is not one.
    bool update_now(const QString& section, const QString& ip);

    bool is_running(const QString& section) const { return running_.contains(section); }
    bool is_idle() const { return running_.isEmpty(); }
    DdnsSummary summary(const QString& section) const;
    DdnsStateStore& store() { return store_; }

Q_SIGNALS:
    void entry_done(const DdnsReport& report);
    void idle();

private:
    void start(const DdnsEntry& entry, const QString& ip, bool by_user);
    void launch(const DdnsEntry& entry, const QString& secret, const QString& ip, bool by_user);
    static DdnsResult send(const DdnsEntry& entry, const QString& secret, const QString& ip,
                           const DdnsEndpoints& endpoints);
    void reap(QThread* worker, const QString& section);
    void finish(const DdnsEntry& entry, const QString& ip, const DdnsResult& result, const QString& store_error);
    void skipped(const DdnsEntry& entry, ddns_rules::Due due, const DdnsEntryState& state);
    void log_result(const DdnsEntry& entry, const QString& ip, const DdnsResult& result);
    void report(DdnsReport report);
    const DdnsEntry* find(const QString& section) const;

    const Clock& clock_;
    DdnsStateStore store_;
    SecretStore* secrets_;
    DdnsEndpoints endpoints_;
    QList<DdnsEntry> entries_;
    Log log_;
    QSet<QString> running_;
    std::vector<std::unique_ptr<QThread>> threads_;
};
