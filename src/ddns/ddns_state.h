#pragma once

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

#include "ddns/ddns_provider.h"

// What is known of one entry's updates of one family, kept in ddns.state under the entry's
// section name for IPv4, under "ddns.1/ipv6" for IPv6.
struct DdnsEntryState {
    QString sent_ip;         // the address last sent successfully
    QDateTime sent_at;       // when
    QString sent_for;        // fingerprint of the settings it was sent with
    QString stopped_for;     // fingerprint of the settings a refusal stopped; empty: not stopped
    QDateTime wait_until;    // no try before this (dnserr, 911)
    QDateTime failed_at;     // the last try that may be repeated (no answer, 5xx)
    QDateTime result_at;     // the last try, whatever its outcome
    QString result;          // what the server answered then, one line
    QString result_kind;     // "updated", "unchanged", "stop", "wait", "retry"

    bool operator==(const DdnsEntryState&) const = default;
};

// The file ddns.state in the data folder: INI, a section per entry and family and [hook] for
// the change command. Every change reads the file afresh, changes one section and writes the whole file
// anew, under an exclusive lock of ddns.state.lock that every writer takes: the running program
// and `adrio --once --update` never lose each other's results.
//
// What this store last recorded for a section is kept in memory too: when the file cannot be
// written (a full disk), what is due still follows it, unless the file holds a later result.
class DdnsStateStore {
public:
    static constexpr const char* kFileName = "ddns.state";
    static constexpr const char* kLockName = "ddns.state.lock";
    static constexpr int kLockWaitMs = 5000;

    explicit DdnsStateStore(QString data_dir);
    ~DdnsStateStore();
    DdnsStateStore(const DdnsStateStore&) = delete;
    DdnsStateStore& operator=(const DdnsStateStore&) = delete;

    QString path() const;
    QString lock_path() const;

    // The state of a section as the file holds it now; an empty record when it holds none.
    // Reads without the lock: the file is only ever replaced whole.
    DdnsEntryState entry(const QString& section) const;
    // The address the change command last ran for, empty when it never ran.
    QString command_ip() const;
    // The IPv6 address it last ran for while IPv6 was monitored; empty: none or never.
    QString command_ip6() const;

    // Changes one section under the lock; empty on success, otherwise what failed (the file
    // is then as it was).
    QString update_entry(const QString& section, const std::function<void(DdnsEntryState&)>& change);
    QString set_command_ip(const QString& ip);
    // Both at once, while IPv6 is monitored.
    QString set_command_ips(const QString& ip, const QString& ip6);

    // Takes the lock and keeps it until release_lock() or the end of the store, waiting at
    // most wait_ms for it: another program's check of what is due and its sending wait
    // meanwhile. Empty when it is held, otherwise why not.
    QString hold_lock(int wait_ms);
    void release_lock();

private:
    using Sections = QMap<QString, QMap<QString, QString>>;
    Sections read() const;
    QString write(const Sections& sections) const;
    QString locked(const std::function<QString(Sections&)>& change);
    DdnsEntryState latest(const QString& section, const DdnsEntryState& on_file) const;

    QString data_dir_;
    QMutex writing_;       // the writers of this process, one at a time, and held_lock_
    int held_lock_ = -1;   // the descriptor of the lock held by hold_lock()
    mutable QMutex recording_;                // recorded_, for a moment at a time
    QMap<QString, DdnsEntryState> recorded_;  // by section, as this store last recorded them
};

namespace ddns_state {
// The section of ddns.state that holds the record of an entry's family.
QString record_of(const QString& section, IpFamily family);
}

namespace ddns_state_text {
// The kinds of DdnsEntryState::result_kind.
QString kind_of(DdnsVerdict verdict);
}
