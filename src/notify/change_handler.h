#pragma once

#include <QString>

#include <functional>

#include "acquisition/acquisition_outcomes.h"
#include "acquisition/address_change.h"
#include "notify/change_receiver.h"

struct AppContext;
class Platform;
class ReceiverList;

// What follows a successful acquisition: the output file, the one-shot start-up options, the
// receivers of the change and the address kept for the next comparison.
//   - A failed write of the output file ends the handling: no receiver hears of the change
//     and nothing is kept.
//   - The receivers are handed the change by their list's rules; when one that stops the rest
//     could not start, the previous address is kept, so that the next cycle sees the change
//     again.
// An IPv6 change in a cycle whose IPv4 side failed writes no output file and keeps nothing of
// IPv4.
class ChangeHandler final : public AcquisitionOutcomes {
public:
    struct Links {
        ReceiverLog log;
        // The address in the chosen copy form, for the copy at start-up.
        std::function<QString()> copy_text;
        // The mail after a failed cycle.
        std::function<void()> failure_mail;
    };

    ChangeHandler(AppContext& ctx, Platform& platform, const ReceiverList& receivers, Links links);

    // AcquisitionOutcomes
    void handle_change(const AddressChange& change) override;
    void send_notice_mail() override;

    // The output file path, a relative one taken from the data folder.
    QString resolved_output_path() const;

private:
    bool write_output_file(const QString& ip);
    void copy_on_start();
    void log(const QString& message) const;

    AppContext& ctx_;
    Platform& platform_;
    const ReceiverList& receivers_;
    Links links_;
};
