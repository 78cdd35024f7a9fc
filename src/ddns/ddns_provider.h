#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "ddns/ddns_entry.h"

class DdnsHttp;

// What follows from a provider's answer.
enum class DdnsVerdict {
    Updated,    // the record now holds the address
    Unchanged,  // it held the address already
    Stop,       // refused: not tried again until the entry's settings change
    Wait,       // the provider asks for a pause: not before 30 minutes
    Retry,      // no answer, a time-out or a server error: again at a later acquisition
};

bool is_success(DdnsVerdict verdict);

struct DdnsHostOutcome {
    QString host;  // empty when the answer concerns the entry as a whole
    DdnsVerdict verdict = DdnsVerdict::Retry;
    QString answer;  // what the server said, one line of plain text
    // The record it concerns where each family has its own; none: every family that was sent.
    std::optional<IpFamily> family = std::nullopt;
};

struct DdnsResult {
    QList<DdnsHostOutcome> hosts;

    // The worst of the hosts' verdicts: a stop before a wait, a wait before a retry, any failure
    // before a success.
    DdnsVerdict verdict() const;
    // The answers of the hosts, one line.
    QString answer() const;

    // The outcomes that concern `family`.
    DdnsResult of(IpFamily family) const;

    static DdnsResult whole(DdnsVerdict verdict, const QString& answer, const QStringList& hosts);
};

struct DdnsUpdate {
    const DdnsEntry& entry;
    QString secret;  // the password or token; empty when there is none
    QString ip;      // the IPv4 address to set, checked dotted; empty: IPv4 is not sent this time
    QString ip6 = {};  // the IPv6 address to set, checked canonical; empty: IPv6 is not sent
    // The addresses now, also of a family that is not being set; empty: none known. A provider
    // that would take the request's own source for a record it is not given sends them beside.
    QString current_ip = {};
    QString current_ip6 = {};

    // What an answer may echo and is never kept or shown: the secret, and the Basic credential
    // made of the user name and it.
    QStringList secrets() const {
        if (secret.isEmpty()) return {};
        return {secret, entry.user + u':' + secret};
    }
};

// One provider's protocol. Each lives in a file of its own and is listed in ddns_providers.cpp.
class DdnsProvider {
public:
    virtual ~DdnsProvider() = default;

    virtual QString id() const = 0;            // the value of the key provider
    virtual QString display_name() const = 0;  // the entry's name when it has none
    virtual QStringList required_keys() const = 0;
    // Whether an update needs the entry's password or token.
    virtual bool needs_secret(const DdnsEntry& entry) const = 0;
    // Why the entry cannot be used as it is; empty when it can.
    virtual QString check(const DdnsEntry& entry) const { (void)entry; return {}; }
    // Sends the address; runs on a worker thread within the deadline of `http`.
    virtual DdnsResult update(const DdnsUpdate& update, DdnsHttp& http) const = 0;
};

namespace ddns_providers {

const DdnsProvider* find(const QString& id);
QStringList ids();

// The verdict of an answer whose HTTP status is what counts: 2xx success; 401 and 403 refused;
// 429, 5xx and no answer again later; any other status refused.
DdnsVerdict verdict_of_status(bool answered, int status);

}  // namespace ddns_providers
