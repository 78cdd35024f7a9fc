#include "notify/command_receiver.h"

#include "notify/change_command.h"

bool CommandReceiver::on_change(const AddressChange& change) {
    ChangeCommand* command = command_();
    if (!command || command->command().isEmpty()) return true;
    // An IPv4 side that did not change, a failed one included, is its own previous address.
    command->address_changed(ChangeCommand::Change{change.ip, change.ip_changed ? change.previous_ip : change.ip,
                                                   change.ipv6_monitored, change.ip6, change.previous_ip6,
                                                   change.service});
    return true;
}
