#pragma once

#include <QString>

#include <optional>

#include "acquisition/ipv6_choice.h"

// The interfaces, their IPv6 addresses and the default IPv6 route, asked of the kernel over
// rtnetlink. The socket never blocks: the three dumps together have a short time limit and a
// bound on what is read.
namespace netlink_ipv6 {

inline constexpr int kTimeLimitMs = 50;

// Nothing when the kernel could not be asked, with why in `error`.
std::optional<ipv6_choice::Table> read_table(QString* error, int time_limit_ms = kTimeLimitMs);

}  // namespace netlink_ipv6
