#pragma once

#include <QDateTime>
#include <QString>

#include "ddns/ddns_provider.h"
#include "ddns/ddns_state.h"

// When an entry is sent the address, and what its outcome leaves for next time.
namespace ddns_rules {

constexpr qint64 kRefreshSeconds = 25 * 24 * 3600;  // providers expire names left idle
constexpr qint64 kWaitSeconds = 30 * 60;            // after dnserr and 911
constexpr qint64 kRetryPaceSeconds = 5 * 60;        // after no answer or a server error

enum class Due {
    Yes,
    AlreadySent,  // this address went out successfully less than 25 days ago
    Stopped,      // refused for the entry's present settings
    Waiting,      // the provider asked for a pause
    Pacing,       // failed less than 5 minutes ago
};

// Whether the entry with settings `fingerprint` is sent `ip` now. A wait or a pace that lies
// further ahead than its own length (the clock was set back) counts as over.
Due due(const DdnsEntryState& state, const QString& fingerprint, const QString& ip, const QDateTime& now);

// The state after an outcome: a success keeps the address and clears any stop, wait and pace.
void record(DdnsEntryState& state, const DdnsResult& result, const QString& fingerprint, const QString& ip,
            const QDateTime& now);

}  // namespace ddns_rules
