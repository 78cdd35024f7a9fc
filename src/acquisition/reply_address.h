#pragma once

#include <QString>

#include <optional>

#include "acquisition/service_profile.h"
#include "core/global_address.h"

// The address in a service's reply, checked before anything shows, saves, writes, mails or
// uploads it.
namespace reply_address {

using global_address::checked_ipv4;
using global_address::checked_ipv6;
using global_address::is_global_unicast_ipv6;

// The checked address of a text, trace or DNS reply: the whole body for a text service,
// the value of the first line "ip=..." for a trace, the answer for DNS.
std::optional<QString> from_payload(ServiceKind kind, const QString& payload);

}  // namespace reply_address
