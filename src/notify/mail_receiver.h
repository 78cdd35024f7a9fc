#pragma once

#include <functional>

#include "notify/change_receiver.h"

struct AppContext;

// The change mail (on_mail 1), and the error mail after a failed cycle.
class MailReceiver final : public ChangeReceiver {
public:
    // The mail of a change; with none, the mail the present state calls for (after a failed cycle).
    using Send = std::function<void(const AddressChange* change)>;

    MailReceiver(const AppContext& ctx, Send send) : ctx_(ctx), send_(std::move(send)) {}
    // In place of the mail, so that the handling can be watched on its own.
    void set_send(Send send) { send_ = std::move(send); }
    bool on_change(const AddressChange& change) override;
    void send_failure_mail() { send_(nullptr); }

private:
    const AppContext& ctx_;
    Send send_;
};
