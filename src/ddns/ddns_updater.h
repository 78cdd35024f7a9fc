#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "ddns/ddns_entry.h"
#include "ddns/ddns_http.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_rules.h"
#include "ddns/ddns_state.h"

class BackgroundWork;
class Clock;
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

// The addresses of an acquisition, for the entries of either family.
struct DdnsAddresses {
    QString ip = {};  // the IPv4 address; empty: none
    // The acquisition obtained no IPv4 address: `ip` is the last one obtained, sent only beside
    // an IPv6 address to a provider that would otherwise take the request's source for it.
    bool ipv4_failed = false;
    bool ipv6_monitored = false;
    QString ip6 = {};  // the IPv6 address; empty: none
    // Why there is no IPv6 address when a reading failed; empty: there is none to have.
    QString ipv6_trouble = {};
};

struct AppContext;

// The addresses as the last acquisition left them, for an update between acquisitions. The
// address box may hold the failure marker or the LAN address the user asked for: neither is an
// IPv4 address obtained, and the last one obtained stands beside an IPv6 address in its place.
DdnsAddresses present_ddns_addresses(const AppContext& ctx);

// The last result of an entry's family, for a page that lists the entries.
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
// this object, which logs them and reports them. The last-sent store decides what is due;
// the workers hold it shared, so that one left running when the updater goes still records
// what it sent.
class DdnsUpdater final : public QObject {
    Q_OBJECT
public:
    // The message of a communication-log line, without the time.
    using Log = std::function<void(const QString& message)>;

    // A null store: no entry has a password or a token.
    DdnsUpdater(const Clock& clock, QString data_dir, SecretStore* secrets, DdnsEndpoints endpoints = {},
                QObject* parent = nullptr);
    // A worker still running when the updater goes is waited for this long at most.
    static constexpr std::chrono::milliseconds kShutdownBound{2000};

    // Stops the updates under way and waits for their workers, kShutdownBound at most; what
    // they were sending is neither recorded nor reported, and goes out at the next turn. A
    // worker that waits for the last-sent store's lock is left to end on its own.
    ~DdnsUpdater() override;

    void set_entries(QList<DdnsEntry> entries);
    const QList<DdnsEntry>& entries() const { return entries_; }
    void set_log(Log log) { log_ = std::move(log); }

    // An acquisition gave these addresses: every switched-on entry is sent each family of its
    // own that is due, one request where its provider takes both; every other switched-on
    // entry not under way is reported as it stands. An entry of IPv6 without an IPv6 address
    // sends none, and says so in the log once until the address is back.
    void address_acquired(const DdnsAddresses& addresses);
    void address_acquired(const QString& ip) { address_acquired(DdnsAddresses{ip}); }
    // The user's own request: the entry is sent its families' addresses whatever the rules
    // say; a success ends a stop. False when the entry is unknown or under way, or none of
    // its families has an address.
    bool update_now(const QString& section, const DdnsAddresses& addresses);
    bool update_now(const QString& section, const QString& ip) { return update_now(section, DdnsAddresses{ip}); }

    bool is_running(const QString& section) const { return running_.contains(section); }
    bool is_idle() const { return running_.isEmpty(); }
    DdnsSummary summary(const QString& section, IpFamily family = IpFamily::V4) const;
    DdnsStateStore& store() { return *store_; }

Q_SIGNALS:
    void entry_done(const DdnsReport& report);
    void idle();

private:
    // How one family's part of a turn ended, or why it was not sent.
    struct Part {
        IpFamily family = IpFamily::V4;
        DdnsReport::Outcome outcome = DdnsReport::Outcome::Failed;
        QString reason;
    };
    // One entry's turn: what is sent, and what of it was passed over.
    struct Turn {
        DdnsEntry entry;
        QString ip;   // set now; empty: IPv4 is not sent
        QString ip6;  // set now; empty: IPv6 is not sent
        QString current_ip;
        QString current_ip6;
        bool by_user = false;
        QList<Part> set_aside;
        QString secret_missing;  // why the secret store could not give the secret

        bool sends(IpFamily family) const { return !(family == IpFamily::V4 ? ip : ip6).isEmpty(); }
        const QString& address(IpFamily family) const { return family == IpFamily::V4 ? ip : ip6; }
        void drop(IpFamily family) { (family == IpFamily::V4 ? ip : ip6).clear(); }
    };

    void start(const Turn& turn);
    void launch(const Turn& turn, const QString& secret);
    // `stopped`: the update was cut short by `stop`, and its result says nothing of the provider.
    static DdnsResult send(const Turn& turn, const QString& secret, const DdnsEndpoints& endpoints,
                           const std::atomic<bool>& stop, bool* stopped);
    void finish(Turn turn, const DdnsResult& result, const QString& store_error);
    static Part skipped(IpFamily family, ddns_rules::Due due, const DdnsEntryState& state);
    void note_missing_ipv6(const DdnsEntry& entry, const DdnsAddresses& addresses, Turn& turn);
    void log_result(const Turn& turn, const DdnsResult& result);
    void report(const DdnsEntry& entry, const QList<Part>& parts, bool sent);
    const DdnsEntry* find(const QString& section) const;

    const Clock& clock_;
    std::shared_ptr<DdnsStateStore> store_;
    SecretStore* secrets_;
    DdnsEndpoints endpoints_;
    QList<DdnsEntry> entries_;
    Log log_;
    QSet<QString> running_;
    // For each entry of IPv6 without an address, why, as the log last told it.
    QMap<QString, QString> ipv6_missing_told_;
    // Set once, when the updater goes: every worker's request ends at its next step.
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<BackgroundWork> work_;  // last: it goes first, before what its callbacks use
};
