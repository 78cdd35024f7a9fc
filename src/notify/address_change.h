#pragma once

#include <QString>

#include "core/app_context.h"

// What a cycle found, for everything that reports a change: both families' addresses, new and
// previous, and which of them changed. The IPv6 side is empty and unchanged while it is not
// monitored; an empty IPv6 address is none ("なし").
struct AddressChange {
    QString ip;
    QString previous_ip;
    bool ip_changed = false;
    // When the previous address was obtained, as kept with it.
    QString previous_time;

    bool ipv6_monitored = false;
    QString ip6;
    QString previous_ip6;
    bool ip6_changed = false;

    bool any() const { return ip_changed || ip6_changed; }
};

inline AddressChange address_change(const AppContext& ctx) {
    AddressChange change;
    change.ip = ctx.state.current_ip;
    change.previous_ip = ctx.state.last_ip;
    change.ip_changed = ctx.state.current_ip != ctx.state.last_ip;
    change.previous_time = ctx.state.last_time;
    change.ipv6_monitored = ctx.extended.ipv6.enabled;
    if (change.ipv6_monitored) {
        change.ip6 = ctx.ipv6.current;
        change.previous_ip6 = ctx.ipv6.previous;
        change.ip6_changed = ctx.ipv6.recorded && ctx.ipv6.current != ctx.ipv6.previous;
    }
    return change;
}
