#pragma once

#include <QString>

#include <optional>

#include "core/ipv6_state.h"

// One cycle's reading of the IPv6 address: the checked address and where it came from, or
// none, with why.
struct Ipv6Reading {
    std::optional<QString> address;
    QString origin;  // the interface, or the service's host
    QString cause;   // no address: why, in the words of the log
    // No address, but the source was read: the interface has none, or the service's answer was
    // no address (otherwise the source gave no answer at all).
    bool answered = false;
    qint64 ms = 0;   // how long the reading took
};

// What a reading does to the recorded state. An address missing for one cycle is a flap and
// changes nothing; missing for two in a row, "none" takes its place.
namespace ipv6_tracker {

enum class Verdict {
    Recorded,  // the first address since monitoring began, taken in without a notice
    Same,      // the address in use again, or still none
    Changed,   // another address, or one after none
    Missed,    // no address this cycle, not yet counted as none
    Gone,      // no address for the second cycle in a row: none is now in use
};

Verdict observe(Ipv6State& state, const Ipv6Reading& reading);

// Whether the change handling has an IPv6 change to hand on.
inline bool has_change(const Ipv6State& state) { return state.recorded && state.current != state.previous; }

}  // namespace ipv6_tracker
