#pragma once

#include <QString>

#include <functional>

#include "acquisition/address_change.h"
#include "acquisition/attempt_end.h"

struct Ipv6Reading;

// Where a receiver writes to the communication log: the message alone, without the time or the
// line end.
using ReceiverLog = std::function<void(const QString& message)>;

// One channel that hears of the acquisitions: the change of each one, and each attempt and
// IPv6 reading as it ends. Which changes it is handed is the receiver list's rule, not its own.
class ChangeReceiver {
public:
    virtual ~ChangeReceiver() = default;
    // False when what the change asks of it could not start.
    virtual bool on_change(const AddressChange& /*change*/) { return true; }
    virtual void on_attempt(const AttemptEnd& /*attempt*/) {}
    virtual void on_ipv6_reading(const Ipv6Reading& /*reading*/) {}
};
