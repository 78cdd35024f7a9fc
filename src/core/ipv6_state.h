#pragma once

#include <QString>

// The global IPv6 address while it is monitored, beside the IPv4 shared state.
struct Ipv6State {
    // An address (or its absence) has been recorded since monitoring was switched on; until
    // then the first address seen is taken in without a notice.
    bool recorded = false;
    QString current;   // the address in use; empty: none
    QString origin;    // the interface it is on, or the service that told it
    // The address as of the last change handling, as last_ip is for IPv4.
    QString previous;
    // Cycles in a row without an address; "none" counts from the second.
    int missing_cycles = 0;
    // The last IPv4 address a cycle obtained, for an IPv6 change while the IPv4 side fails.
    QString last_good_ip;

    bool operator==(const Ipv6State&) const = default;
};

// How an absent IPv6 address is written in the texts.
inline const QString kNoIpv6 = QStringLiteral("なし");
inline QString shown_ipv6(const QString& address) { return address.isEmpty() ? kNoIpv6 : address; }
