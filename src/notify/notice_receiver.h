#pragma once

#include "notify/change_receiver.h"

struct AppContext;
class ChangeNotice;

// The notice of a change (on_crt 1): the notice window or a desktop notification, as the
// notice dispatch picks. A notice that cannot be shown leaves a line in the log and lets the
// change go on.
class NoticeReceiver final : public ChangeReceiver {
public:
    NoticeReceiver(const AppContext& ctx, ChangeNotice& notice, ReceiverLog log);
    bool on_change(const AddressChange& change) override;

private:
    const AppContext& ctx_;
    ChangeNotice& notice_;
    ReceiverLog log_;
};
