/*
 * Splits the dynamic DNS settings into sections, then parses those into the configuration.
 */
#include "app/ddns_wiring.h"

namespace ddns_wiring {

DdnsConfig config_of(const DdnsExtras& ddns) { return ddns_config::parse(ddns_config::sections_of(ddns)); }

}  // namespace ddns_wiring
