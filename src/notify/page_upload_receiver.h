#pragma once

#include <functional>
#include <memory>

#include "notify/change_receiver.h"

struct AppContext;

// The address page of a change, uploaded (on_web 1). An upload that cannot start is a failure
// to start, with a line in the log; how a started one ended is logged when it is known.
class PageUploadReceiver final : public ChangeReceiver {
public:
    // Returns the error that ended the upload, empty when it was started.
    using Upload = std::function<QString(const AddressChange&)>;

    PageUploadReceiver(AppContext& ctx, ReceiverLog log);
    // In place of the upload, so that the handling can be watched on its own.
    void set_upload(Upload upload) { upload_ = std::move(upload); }
    bool on_change(const AddressChange& change) override;

private:
    AppContext& ctx_;
    ReceiverLog log_;
    Upload upload_;
    // Held by the callbacks of uploads still running, so none of them reaches a receiver gone.
    std::shared_ptr<PageUploadReceiver*> self_ = std::make_shared<PageUploadReceiver*>(this);
};
