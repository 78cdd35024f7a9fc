#pragma once

struct AddressChange;

// What follows the end of a cycle, outside the acquisition itself.
class AcquisitionOutcomes {
public:
    virtual ~AcquisitionOutcomes() = default;
    // After a successful parse, in the same tick, with the change the cycle found: change
    // handling. Between the acquisition and the change handling, the IPv6 side is added, and an
    // IPv6 change while the IPv4 side fails comes the same way.
    virtual void handle_change(const AddressChange& change) = 0;
    // After a failed cycle, when on_mail and auto_reload are both 1.
    virtual void send_notice_mail() = 0;
};
