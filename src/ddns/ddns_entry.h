#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/extended_settings.h"

// An address family of an update.
enum class IpFamily { V4, V6 };

// The families an entry keeps in DNS: adrio.conf's family = 4 (the default), 6 or both.
enum class DdnsFamilies { Ipv4, Ipv6, Both };

inline bool asks_for(DdnsFamilies families, IpFamily family) {
    return families == DdnsFamilies::Both || (family == IpFamily::V4) == (families == DdnsFamilies::Ipv4);
}

// One dynamic DNS entry of adrio.conf, a section "[ddns.N]". The section name stays with the
// entry for life: the entry's secret and its last-sent record are kept under it.
struct DdnsEntry {
    QString section;   // "ddns.1"
    QString provider;  // the provider's id (DdnsProviderProfile::id)
    QString name;      // shown in the log; the provider's own name when the key is missing
    bool enabled = true;
    QString server;    // dyndns2 only: host, or host:port
    QStringList hosts;
    QString user;
    QString zone;
    QString url;
    bool create = false;  // cloudflare: a missing A or AAAA record is made
    DdnsFamilies families = DdnsFamilies::Ipv4;

    // The key of the entry's password or token in the secret store: "ddns.1/password".
    QString secret_key() const { return section + QStringLiteral("/password"); }
    // A short digest of the settings that decide what is sent where: a stop after a refusal
    // lasts until it changes. It holds nothing secret. The families are not part of it: each
    // has its own record, and switching the other one on or off leaves a family's as it was.
    QString fingerprint() const;
    // The host names as they are sent: each in its ASCII form (see ddns_config::ascii_host).
    QStringList ascii_hosts() const;

    bool operator==(const DdnsEntry&) const = default;
};

// A section of an INI file: its name and its keys with their values.
using IniSection = QPair<QString, QMap<QString, QString>>;

// A section that could not be used, and why.
struct DdnsProblem {
    QString section;
    QString what;

    // The communication-log line that tells of it.
    QString log_line() const;
};

struct DdnsConfig {
    QList<DdnsEntry> entries;    // the usable entries, in section order, switched off ones included
    QList<DdnsProblem> problems;  // one per section that could not be used
    QString command;           // [hook] command; empty: none

    bool is_empty() const { return entries.isEmpty() && command.isEmpty(); }
};

namespace ddns_config {

// True for "ddns.N" with N a whole number from 1 on, without leading zeros.
bool is_entry_section(const QString& name);
// "1", "true", "yes", "on" switch a flag on; "0", "false", "no", "off" switch it off.
std::optional<bool> flag_value(const QString& text);
// The value of the key family: "4" (and no value at all), "6", "both".
std::optional<DdnsFamilies> families_value(const QString& text);
// The entries and the command of adrio.conf as sections for parse().
QList<IniSection> sections_of(const DdnsExtras& ddns);

// The ASCII form of a host name as DNS knows it: each label in its IDNA form, lower case; the
// ideographic full stops count as dots, a leading "*" label (a wildcard) is kept as it is. Empty
// when the name has none.
QString ascii_host(const QString& name);

// The entries and the change command of the sections of adrio.conf; sections that are neither
// "ddns.N" nor "hook" are passed over. An unknown provider or a missing required key leaves the
// entry out with one problem.
DdnsConfig parse(const QList<IniSection>& sections);

}  // namespace ddns_config
