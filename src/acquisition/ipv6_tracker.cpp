/*
 * Applies one reading to the recorded state and returns what it meant.
 */
#include "acquisition/ipv6_tracker.h"

namespace ipv6_tracker {

namespace {
constexpr int kMissingCyclesForNone = 2;
}

Verdict observe(Ipv6State& state, const Ipv6Reading& reading) {
    if (reading.address) {
        state.missing_cycles = 0;
        if (!state.recorded) {
            state.recorded = true;
            state.current = state.previous = *reading.address;
            state.origin = reading.origin;
            return Verdict::Recorded;
        }
        const bool same = state.current == *reading.address;
        state.current = *reading.address;
        state.origin = reading.origin;
        return same ? Verdict::Same : Verdict::Changed;
    }
    // With no address in use there is none to lose, so the counter stays as it is.
    if (!state.recorded || state.current.isEmpty()) return state.recorded ? Verdict::Same : Verdict::Missed;
    // The first miss counts 1 and returns Missed; the second reaches 2 and clears the address.
    // previous is kept, so has_change() then reports the loss.
    if (++state.missing_cycles < kMissingCyclesForNone) return Verdict::Missed;
    state.current.clear();
    state.origin.clear();
    return Verdict::Gone;
}

}  // namespace ipv6_tracker
