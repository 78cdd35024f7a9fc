/*
 * Builds the AddressChange records that report what an acquisition found, reading the shared
 * context and changing nothing in it. The IPv4 side is filled first, from an address passed in or
 * from the kept state, and add_ipv6_side() completes the record. A caller of acquired_change()
 * makes that second step itself.
 */
#include "acquisition/address_change.h"

#include "core/app_context.h"

AddressChange address_change(const AppContext& ctx) {
    AddressChange change;
    change.time = ctx.now();
    change.ip = ctx.state.current_ip;
    change.previous_ip = ctx.state.last_ip;
    change.ip_changed = ctx.state.current_ip != ctx.state.last_ip;
    change.previous_time = ctx.state.last_time;
    add_ipv6_side(change, ctx);
    return change;
}

AddressChange acquired_change(const AppContext& ctx, const QString& ip, const QString& service, const QDateTime& time) {
    AddressChange change;
    change.time = time;
    change.service = service;
    change.ip = ip;
    // With a forced detection pending, the previous address is a text no real address equals, so
    // ip_changed comes out true even for an unchanged address.
    change.previous_ip = ctx.state.force_detect_pending == 1 ? kStartUpPreviousIp : ctx.state.last_ip;
    change.ip_changed = change.ip != change.previous_ip;
    change.previous_time = ctx.state.last_time;
    return change;
}

void add_ipv6_side(AddressChange& change, const AppContext& ctx) {
    change.ipv6_monitored = ctx.extended.ipv6.enabled;
    if (!change.ipv6_monitored) return;
    change.ip6 = ctx.ipv6.current;
    change.previous_ip6 = ctx.ipv6.previous;
    // Until a reading is recorded, a difference from the previous address counts as no change.
    change.ip6_changed = ctx.ipv6.recorded && ctx.ipv6.current != ctx.ipv6.previous;
}

AddressChange ipv6_change_while_failing(const AppContext& ctx, const QString& service, const QDateTime& time) {
    AddressChange change;
    change.time = time;
    change.service = service;
    change.ipv4_failed = true;
    change.ip = ctx.ipv6.last_good_ip;
    change.previous_ip = ctx.state.last_ip;
    change.previous_time = ctx.state.last_time;
    add_ipv6_side(change, ctx);
    return change;
}
