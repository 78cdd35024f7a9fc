#pragma once

#include <QString>

#include "core/extended_settings.h"
#include "ddns/ddns_entry.h"

// Where the dynamic DNS entries and the change command come from: adrio.conf, as the extended
// settings read it.
namespace ddns_wiring {

// The entries and the command of the record.
DdnsConfig config_of(const DdnsExtras& ddns);

}  // namespace ddns_wiring
