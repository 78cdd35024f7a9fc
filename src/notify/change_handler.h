#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "acquisition/acquisition_outcomes.h"
#include "acquisition/acquisition_view.h"
#include "notify/address_change.h"

struct AppContext;
class ChangeNotice;
class Platform;

// What follows a successful acquisition: the output file, the one-shot start-up options, the
// comparison with the previous address and the three notifications of a change.
class ChangeHandler final : public AcquisitionOutcomes {
public:
    // Returns the error that ended the upload, empty when it was started.
    using Upload = std::function<QString(const AddressChange&)>;
    // The mail of a change; with none, the mail the present state calls for (after a failed cycle).
    using Mail = std::function<void(const AddressChange*)>;

    // Every successful acquisition as the receivers wired at start-up see it, whatever
    // auto_reload says and whatever the upload and the mail do; and an IPv6 change while the
    // IPv4 side fails.
    struct Acquired {
        QString service;  // the service's name as the service list shows it
        // Both families: the address just acquired and the one it is compared with (it may be
        // no address at all); the IPv6 side empty and unchanged while it is not monitored.
        AddressChange change;
        // An IPv6 change in a cycle whose IPv4 side failed: `change.ip` is the last IPv4
        // address obtained (empty when none was), nothing new of IPv4.
        bool ipv4_failed = false;
    };
    using Receiver = std::function<void(const Acquired&)>;

    ChangeHandler(AppContext& ctx, AcquisitionView& view, Platform& platform, ChangeNotice& notice);

    // AcquisitionOutcomes. An IPv6 change in a cycle whose IPv4 side failed is handed on at
    // once; it writes no output file and keeps nothing of IPv4.
    void handle_change(const AddressChange& change) override;
    void send_notice_mail() override;

    // The change last handed on, both families' addresses (for whatever else reports it).
    const AddressChange& handed_on_change() const { return handed_on_; }

    // The page upload and the mail are replaceable, so the dispatch can be watched on its own.
    void set_upload(Upload upload) { upload_ = std::move(upload); }
    void set_mail(Mail mail) { mail_ = std::move(mail); }
    // Stand-ins that do not look at the change.
    void set_upload(std::function<QString()> upload) {
        upload_ = [upload = std::move(upload)](const AddressChange&) { return upload(); };
    }
    void set_mail(std::function<void()> mail) {
        mail_ = [mail = std::move(mail)](const AddressChange*) { mail(); };
    }
    void add_receiver(Receiver receiver) { receivers_.push_back(std::move(receiver)); }
    // The output file path, a relative one taken from the data folder.
    QString resolved_output_path() const;

private:
    // The notice, the upload and the mail of a change; false when the upload could not start.
    bool dispatch_change(const AddressChange& change);
    bool write_output_file(const QString& ip);
    void copy_on_start();
    void open_notice(const AddressChange& change);
    void log_plain(const QString& message);

    AppContext& ctx_;
    AcquisitionView& view_;
    Platform& platform_;
    Upload upload_;
    Mail mail_;
    std::vector<Receiver> receivers_;
    ChangeNotice& notice_;
    AddressChange handed_on_;
    // Held by the callbacks of uploads still running, so none of them reaches a handler gone.
    std::shared_ptr<ChangeHandler*> self_ = std::make_shared<ChangeHandler*>(this);
};
