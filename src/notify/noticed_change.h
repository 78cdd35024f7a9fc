#pragma once

#include <QDateTime>
#include <QString>

#include "acquisition/address_change.h"
#include "core/app_context.h"
#include "notify/templates.h"

// One change as the change handling saw it, for a notice shown a moment later, when the
// shared state has already moved on to the new address.
struct NoticedChange {
    QString new_ip;         // current_ip
    QString previous_ip;    // last_ip as kept, the failure marker included
    QString previous_time;  // last_time
    QDateTime seen;
    // The IPv6 side, while it is monitored; an empty address is none.
    bool ipv6_monitored = false;
    QString new_ip6;
    QString previous_ip6;
    bool ip6_changed = false;

    static NoticedChange of(const AddressChange& change, const QDateTime& seen) {
        return {templates::shown_new_ip(change), change.previous_ip, change.previous_time, seen,
                change.ipv6_monitored,           change.ip6,         change.previous_ip6,  change.ip6_changed};
    }
    static NoticedChange of(const AppContext& ctx) { return of(address_change(ctx), ctx.now()); }
};
