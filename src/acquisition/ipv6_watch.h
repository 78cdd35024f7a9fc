#pragma once

#include <QObject>

#include <functional>

#include "acquisition/acquisition_outcomes.h"
#include "acquisition/acquisition_view.h"
#include "acquisition/address_change.h"
#include "acquisition/ipv6_reader.h"
#include "core/app_context.h"

// The IPv6 address beside the IPv4 cycle. Every cycle start (not its retries) reads it once;
// the reading is held until the IPv4 side of the cycle has ended, so that a change of either
// family is handed on once, with both addresses:
//   - IPv4 obtained: the change handling runs when the reading is in (at once from the
//     interface; a service has its time limit);
//   - IPv4 failed: an IPv6 change is handed on at once, the IPv4 side marked as failed.
// Stands between the acquisition and the change handling, and adds the IPv6 side to the change
// the acquisition found; while monitoring is off it only passes the change on.
class Ipv6Watch final : public QObject, public AcquisitionOutcomes {
    Q_OBJECT
public:
    Ipv6Watch(AppContext& ctx, AcquisitionView& view, AcquisitionOutcomes& change_handling,
              ServiceEndpoints endpoints = {}, QObject* parent = nullptr);

    // Start-up: the address last seen, from the data folder, when monitoring is on.
    void load();

    void cycle_started();
    void cycle_failed();
    // AcquisitionOutcomes
    void handle_change(const AddressChange& change) override;
    void send_notice_mail() override { change_handling_.send_notice_mail(); }

    // After the extended settings were saved: monitoring switched on begins afresh.
    void settings_saved();

    // Each reading of a cycle as it comes in, before it is judged (the history).
    std::function<void(const Ipv6Reading& reading)> reading_ended;
    // The address in use, or whether it is monitored, has changed (tooltip, tray menu).
    std::function<void()> shown_changed;

    Ipv6Reader& reader() { return reader_; }

private:
    enum class Phase { Idle, Cycle, ObtainedAwaitingReading, Failed };

    bool monitoring() const { return ctx_.extended.ipv6.enabled; }
    void reading_finished(const Ipv6Reading& reading);
    void hand_on_obtained();
    void hand_on_change_while_failing();
    void log(const QString& message);

    AppContext& ctx_;
    AcquisitionView& view_;
    AcquisitionOutcomes& change_handling_;
    Ipv6Reader reader_;
    Phase phase_ = Phase::Idle;
    AddressChange obtained_;  // the IPv4 side, while the reading is awaited
    bool monitored_ = false;
};
