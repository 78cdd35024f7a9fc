#pragma once

#include <QString>

#include <optional>

#include "acquisition/ipv6_choice.h"

// The IPv6 addresses, the default IPv6 route and the interfaces the choice needs, asked of the
// kernel over rtnetlink: a dump of the addresses and one of the routes, each bounded on its own,
// then each interface that holds a candidate address, in the choice's order, up to the first
// that is usable. The socket never blocks, and all of it has a short time limit.
namespace netlink_ipv6 {

inline constexpr int kTimeLimitMs = 50;

// Nothing when the kernel could not be asked, with why in `error`.
std::optional<ipv6_choice::Table> read_table(QString* error, int time_limit_ms = kTimeLimitMs);

}  // namespace netlink_ipv6
