/*
 * Logs the configuration problems once, then passes the acquired addresses to the updater if there
 * is one.
 */
#include "notify/ddns_receiver.h"

#include "ddns/ddns_updater.h"

DdnsReceiver::DdnsReceiver(std::function<DdnsUpdater*()> updater, QList<DdnsProblem> problems, ReceiverLog log)
    : updater_(std::move(updater)), problems_(std::move(problems)), log_(std::move(log)) {}

bool DdnsReceiver::on_change(const AddressChange& change) {
    for (const DdnsProblem& problem : std::as_const(problems_))
        if (log_) log_(problem.log_line());
    // Emptied even when there is no log, so later changes find nothing to repeat.
    problems_.clear();
    if (DdnsUpdater* updater = updater_())
        updater->address_acquired(DdnsAddresses{change.ip, change.ipv4_failed, change.ipv6_monitored, change.ip6});
    return true;
}
