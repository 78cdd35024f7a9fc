#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

#include "acquisition/acquisition_outcomes.h"
#include "acquisition/acquisition_view.h"
#include "acquisition/attempt_end.h"
#include "acquisition/dns_exchange.h"
#include "acquisition/http_exchange.h"
#include "acquisition/service_profile.h"
#include "core/app_context.h"
#include "net/tcp_client.h"

// Flags and reply buffer of the acquisition cycle.
struct AcquisitionState {
    std::uint8_t acquiring = 0;
    std::uint8_t request_pending = 0;
    std::uint8_t request_sent = 0;
    std::uint8_t response_received = 0;
    int retry_count = 0;
    std::uint8_t data_arrived = 0;
    QString response_text;
};

// One acquisition cycle at a time: connect, request, receive, parse; failures, retries and
// the switch to the other service. Owns Timer1, Timer2 and the TCP client Winsock1.
// A checker page is asked over the TCP client, tick by tick; a text or DNS service through
// its exchange, whose events drive the same steps. Every address is checked before it is used.
class Acquisition : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMin = 100;   // ms, the clamp of the interval field
    static constexpr int kIntervalMax = 1000;
    static constexpr int kTimer2IntervalMs = 100;
    static constexpr int kAttemptsPerCycle = 5;  // the first connection and four retries

    Acquisition(AppContext& ctx, AcquisitionView& view, AcquisitionOutcomes& outcomes,
                ServiceEndpoints endpoints = {}, QObject* parent = nullptr);

    // Loads the profile whose name matches the service combo text exactly, or the custom text
    // service of a URL; other texts keep the profile in force.
    void select_service();

    // The "再取得" button, the tray menu and entering the tray.
    void start_acquisition();
    // Start-up without a start delay: the same cycle start with start-up's differences.
    void start_first_acquisition();
    // The scheduler's restart at 1800 counted seconds.
    void restart_from_scheduler();

    // Start-up's defaults path disables Timer2; shutdown stops both timers and closes.
    void set_timer2_enabled(bool enabled);
    void stop_and_close();

    // Off for a one-shot query: a failed cycle leaves the service as it is, and the log does not
    // announce a switch.
    void set_switch_service_after_failure(bool on) { switch_service_after_failure_ = on; }

    const AcquisitionState& state() const { return state_; }
    // Why the last failed cycle failed, as cycle_failed() reports it: the service as the combo
    // box named it, and the cause in the words of the log.
    struct Failure {
        QString service;
        QString reason;
    };
    const Failure& last_failure() const { return last_failure_; }
    const ServiceProfile& profile() const { return profile_; }
    TcpClient& client() { return client_; }
    QTimer& timer1() { return timer1_; }
    QTimer& timer2() { return timer2_; }
    // Timer1's enabled state and interval; it ticks only while both allow it.
    bool timer1_enabled() const { return timer1_enabled_; }
    int timer1_interval() const { return timer1_interval_; }

    // Event handlers, public so that tests can drive them one at a time.
    void timer1_tick();
    void timer2_tick();
    void data_arrival();

Q_SIGNALS:
    // A cycle has begun (a retry within it is no new cycle).
    void cycle_started();
    // A cycle has ended as failed, after its error mail (if any) was asked for.
    void cycle_failed();
    // Each attempt that ended, once the steps that follow it (change handling, a retry's
    // arming, the error mail) have run.
    void attempt_ended(const AttemptEnd& attempt);

private:
    // Steps shared by every cycle start: the button's, start-up's and the scheduler's.
    void begin_cycle(bool show_in_tray);
    void expect_new_reply();
    void open_connection_and_arm_timer1();
    void take_profile_for_cycle();
    const ServiceProfile& active_profile() const;
    void close_connection();
    void connect_to_service();
    bool page_cycle() const { return cycle_profile_.kind == ServiceKind::Page; }
    void exchange_request_sent();
    void exchange_replied(const QString& reply_text, const QString& payload, const QString& cause);
    void acquired(const QString& address);
    // `cause`: why an exchange got no answer, for the log; none for a checker page.
    void connection_failed(const QString& cause = QString());
    void scan_failed(const QString& cause = QString());
    void acquisition_failed();
    void send_mail_if_asked();
    void clamp_interval_text();
    int interval_ms() const;
    void set_timer1_enabled(bool enabled);
    void set_timer1_interval(int ms);
    QString host_line(const QString& message) const;
    QString plain_line(const QString& message) const;
    QString request_line() const;
    AttemptEnd attempt_end(AttemptOutcome outcome, const QString& address = QString()) const;

    AppContext& ctx_;
    AcquisitionView& view_;
    AcquisitionOutcomes& outcomes_;
    ServiceEndpoints endpoints_;
    ServiceProfile profile_;
    // The profile the cycle under way started with. A page cycle follows profile_ step by
    // step; an exchange keeps asking the service it began with.
    ServiceProfile cycle_profile_;
    AcquisitionState state_;
    TcpClient client_;
    HttpExchange http_exchange_;
    DnsExchange dns_exchange_;
    // Starts the next attempt of an exchange, as Timer2 and Timer1 pace a page's retry.
    QTimer exchange_retry_;
    // Timer1 with the semantics of an interval timer that may be enabled with interval 0:
    // the QTimer runs only while it is enabled and has a positive interval.
    QTimer timer1_;
    bool timer1_enabled_ = true;
    int timer1_interval_ = 0;
    QTimer timer2_;
    bool switch_service_after_failure_ = true;
    Failure last_failure_;
    QString cycle_service_;         // the combo box's text when the cycle began
    QElapsedTimer attempt_timer_;   // since the attempt under way asked for its connection
};
