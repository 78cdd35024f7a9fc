#pragma once

#include <functional>

#include "notify/change_receiver.h"

class ChangeCommand;

// The user's change command of adrio.conf, run on a change of either family.
class CommandReceiver final : public ChangeReceiver {
public:
    // `command`: null while none is configured.
    explicit CommandReceiver(std::function<ChangeCommand*()> command) : command_(std::move(command)) {}
    bool on_change(const AddressChange& change) override;

private:
    std::function<ChangeCommand*()> command_;
};
