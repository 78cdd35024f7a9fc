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

// What a provider's password or token is, and when an update needs it.
enum class DdnsSecret {
    Password,        // a password, sent with the entry's user name
    Token,           // a token of the account or the zone
    PasswordIfUser,  // a password, needed only when the entry names a user
};

// A provider as adrio.conf and the DDNS page know it. The page's provider box, the rows it
// shows for an entry and the name of its secret come from here, and so do the keys an entry
// must have. The keys are those of DdnsEntry; name, enabled and family belong to every entry.
struct DdnsProviderProfile {
    QString id;            // the value of the key provider
    QString label;         // its choice in the page's provider box
    QString name;          // the entry's name when it has none
    QStringList required;  // keys without which an entry is not used
    QStringList optional;  // keys it reads when they are there
    DdnsSecret secret = DdnsSecret::Password;
    QList<IpFamily> families{IpFamily::V4, IpFamily::V6};  // the records it can set

    bool reads(const QString& key) const { return required.contains(key) || optional.contains(key); }
    // Whether it can set every family of `families`.
    bool keeps(DdnsFamilies families) const;
    bool needs_secret(const DdnsEntry& entry) const { return secret != DdnsSecret::PasswordIfUser || !entry.user.isEmpty(); }
};

// One provider's protocol. Each lives in a file of its own and is listed in ddns_providers.cpp.
class DdnsProvider {
public:
    virtual ~DdnsProvider() = default;

    virtual const DdnsProviderProfile& profile() const = 0;
    // Whether an update needs the entry's password or token.
    bool needs_secret(const DdnsEntry& entry) const { return profile().needs_secret(entry); }
    // Why the entry cannot be used as it is; empty when it can.
    virtual QString check(const DdnsEntry& entry) const { (void)entry; return {}; }
    // Sends the address; runs on a worker thread within the deadline of `http`.
    virtual DdnsResult update(const DdnsUpdate& update, DdnsHttp& http) const = 0;
};

namespace ddns_providers {

// Every provider, in the order of the page's provider box.
const QList<const DdnsProvider*>& all();
const DdnsProvider* find(const QString& id);

// The verdict of an answer whose HTTP status is what counts: 2xx success; 401 and 403 refused;
// 429, 5xx and no answer again later; any other status refused.
DdnsVerdict verdict_of_status(bool answered, int status);

}  // namespace ddns_providers
