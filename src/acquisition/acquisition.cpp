/*
 * Runs cycles that ask the chosen service for an IP address, by one of two routes. A page cycle
 * talks through client_ and is stepped by timer1_: one tick sends the request, and a tick after
 * the reply scans its text. The other kinds hand the attempt to http_exchange_ or dns_exchange_,
 * whose signals carry it on without the tick. Both routes keep the same flags in state_ and end in
 * acquired(), scan_failed() or connection_failed(), of which only the last tries again. Results go
 * to the view, the context and the outcomes object, then out as signals.
 */
#include "acquisition/acquisition.h"

#include <initializer_list>
#include <limits>

#include "acquisition/address_change.h"
#include "acquisition/reply_address.h"
#include "acquisition/service_catalog.h"
#include "core/text_format.h"

namespace {

const QString kProduct = QStringLiteral(" - アドリオ");
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kScanSpan = 600;
constexpr int kAddressLength = 15;

}  // namespace

Acquisition::Acquisition(AppContext& ctx, AcquisitionView& view, AcquisitionOutcomes& outcomes,
                         ServiceEndpoints endpoints, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      view_(view),
      outcomes_(outcomes),
      endpoints_(std::move(endpoints)),
      client_(this),
      http_exchange_(endpoints_.ca_certificates_pem, endpoints_.attempt_time_limit_ms, this),
      dns_exchange_(endpoints_.attempt_time_limit_ms, this),
      exchange_retry_(this),
      timer1_(this),
      timer2_(this) {
    connect(&client_, &TcpClient::data_arrival, this, [this](qint64) { data_arrival(); });
    for (ServiceExchange* exchange : std::initializer_list<ServiceExchange*>{&http_exchange_, &dns_exchange_}) {
        connect(exchange, &ServiceExchange::request_sent, this, &Acquisition::exchange_request_sent);
        connect(exchange, &ServiceExchange::replied, this, &Acquisition::exchange_replied);
        connect(exchange, &ServiceExchange::failed, this, [this](const QString& cause) { connection_failed(cause); });
    }
    // One failure schedules one new attempt; a repeating timer would keep restarting the exchange.
    exchange_retry_.setSingleShot(true);
    connect(&exchange_retry_, &QTimer::timeout, this, &Acquisition::connect_to_service);
    connect(&timer1_, &QTimer::timeout, this, &Acquisition::timer1_tick);
    connect(&timer2_, &QTimer::timeout, this, &Acquisition::timer2_tick);
    // Timer2 is armed at creation: its single tick arms Timer1 about 100 ms after start.
    timer2_.start(kTimer2IntervalMs);
}

void Acquisition::select_service() {
    // When the catalog has no profile for the text, the previous profile_ stays in force.
    if (const auto profile = service_catalog::profile_for(view_.service_text(), endpoints_)) profile_ = *profile;
}

void Acquisition::take_profile_for_cycle() {
    // A typed URL raises no click; every cycle start takes it up.
    if (service_catalog::is_custom_url(view_.service_text())) select_service();
    // Copied together, so that a selection changed during the cycle neither alters an exchange
    // under way nor puts its result under another service's name.
    cycle_profile_ = profile_;
    cycle_service_ = view_.service_text();
}

const ServiceProfile& Acquisition::active_profile() const {
    // A page cycle follows the selection step by step, as long as it is a page.
    return page_cycle() && profile_.kind == ServiceKind::Page ? profile_ : cycle_profile_;
}

// Only this way of starting resets reload_elapsed and shows the cycle in the tray;
// restart_from_scheduler() does neither.
void Acquisition::start_acquisition() {
    ctx_.reload_elapsed = 0;
    begin_cycle(true);
}

void Acquisition::restart_from_scheduler() { begin_cycle(false); }

void Acquisition::begin_cycle(bool show_in_tray) {
    // Comes first because the log line below takes its host from the profile.
    take_profile_for_cycle();
    view_.set_caption(QStringLiteral("IPアドレス取得中") + kProduct);
    view_.set_ip_cap_text(QString());
    view_.set_response_text(QString());
    view_.set_ip_cap_look(false, 10);
    view_.set_ip_cap_text(QStringLiteral("IPアドレスを取得しています..."));
    state_.response_received = 0;
    state_.request_pending = 0;
    state_.request_sent = 0;
    state_.acquiring = 1;
    if (show_in_tray && ctx_.settings.tray_mode == 1)
        view_.refresh_tray_icon(QStringLiteral("アドリオ - 取得中"), QStringLiteral("[ 取得中 ]"));
    view_.replace_log(host_line(QStringLiteral("に対してコネクションを要求しました...")));
    expect_new_reply();
    // Must precede the arming of timer1_, which reads the interval back from this text.
    clamp_interval_text();
    view_.set_lan_button_enabled(false);
    open_connection_and_arm_timer1();
    Q_EMIT cycle_started();
}

// Unlike begin_cycle(), this leaves the interval text alone: the tick of timer2_ armed in the
// constructor clamps it and restarts timer1_ with the result.
void Acquisition::start_first_acquisition() {
    take_profile_for_cycle();
    state_.acquiring = 1;
    state_.request_sent = 0;
    view_.set_ip_cap_look(false, 10);
    view_.set_ip_cap_text(QStringLiteral("IPアドレスを取得しています..."));
    view_.set_caption(QStringLiteral("IPアドレス取得中") + kProduct);
    view_.replace_log(host_line(QStringLiteral("に対してコネクションを要求しました...")));
    expect_new_reply();
    open_connection_and_arm_timer1();
    Q_EMIT cycle_started();
}

// Clearing data_arrived lets data_arrival() accept a reply again, and request_pending makes the
// next tick of a page cycle send the request.
void Acquisition::expect_new_reply() {
    state_.request_pending = 1;
    state_.data_arrived = 0;
    state_.response_text.clear();
}

void Acquisition::open_connection_and_arm_timer1() {
    close_connection();
    client_.set_remote_port(endpoints_.port);
    connect_to_service();
    set_timer1_interval(interval_ms());
    // Only a page cycle is driven by the tick.
    set_timer1_enabled(page_cycle());
}

// Ends both routes whatever the current kind, since the cycle before may have used the other one.
// A retry still waiting in exchange_retry_ is dropped too, or it would start an exchange in the
// middle of the next cycle.
void Acquisition::close_connection() {
    client_.close();
    client_.set_local_port(0);
    exchange_retry_.stop();
    http_exchange_.cancel();
    dns_exchange_.cancel();
}

void Acquisition::connect_to_service() {
    // Restarted for each attempt, so the time reported covers neither earlier attempts nor the
    // wait before a retry.
    attempt_timer_.start();
    const ServiceProfile& profile = active_profile();
    if (page_cycle()) {
        client_.set_remote_host(profile.service_host);
        client_.connect_to(profile.service_host);
    } else if (profile.kind == ServiceKind::Dns) {
        dns_exchange_.start(profile);
    } else {
        http_exchange_.start(profile);
    }
}

void Acquisition::set_timer2_enabled(bool enabled) {
    if (enabled)
        timer2_.start(kTimer2IntervalMs);
    else
        timer2_.stop();
}

void Acquisition::stop_and_close() {
    set_timer1_enabled(false);
    set_timer2_enabled(false);
    close_connection();
}

void Acquisition::timer1_tick() {
    // The start-up tick of timer2_ arms timer1_ for any kind of cycle. Without this return, a
    // pending exchange cycle would send a page request through client_.
    if (!page_cycle()) return;
    if (state_.request_pending == 1) {
        if (!client_.send_data(request_line())) {
            connection_failed(client_.failure_cause());
            return;
        }
        view_.append_log(host_line(QStringLiteral("に対してHTTPリクエストを要求しました...")));
        state_.request_sent = 1;
        state_.request_pending = 0;
    }
    // Until data_arrival() has set response_received, ticks pass here without effect; the request
    // is not sent twice because request_pending is already 0.
    if (state_.request_sent != 1 || state_.response_received != 1) return;

    // Cleared before the scan, so that one reply is parsed once.
    state_.request_sent = 0;
    view_.append_log(host_line(QStringLiteral("からコネクションを切断しました...")));
    client_.close();
    client_.set_local_port(0);

    // Positions are 1-based; scan_start through scan_start + 600 are tried.
    const ServiceProfile& profile = active_profile();
    const QString& text = state_.response_text;
    int position = profile.scan_start;
    // Past the end of the text mid() gives an empty string, so a short reply runs on to the limit
    // and fails there instead of reading out of bounds.
    while (text.mid(position - 1, profile.marker_len) != profile.start_marker) {
        ++position;
        if (position > profile.scan_start + kScanSpan) {
            scan_failed();
            return;
        }
    }

    QString cut = text.mid(position - 1 + profile.ip_offset, kAddressLength);
    const qsizetype end = cut.indexOf(profile.end_marker);
    if (end >= 0) cut.truncate(end);
    const std::optional<QString> address = reply_address::checked_ipv4(cut);
    if (!address) {
        scan_failed();
        return;
    }
    acquired(*address);
}

void Acquisition::exchange_request_sent() {
    const bool dns = cycle_profile_.kind == ServiceKind::Dns;
    view_.append_log(host_line(dns ? QStringLiteral("に対してDNSの問い合わせを送信しました...")
                                   : QStringLiteral("に対してHTTPリクエストを要求しました...")));
    // Leaves the flags as timer1_tick() does after sending a page request.
    state_.request_sent = 1;
    state_.request_pending = 0;
}

void Acquisition::exchange_replied(const QString& reply_text, const QString& payload, const QString& cause) {
    state_.data_arrived = 1;
    view_.append_log(host_line(QStringLiteral("からの応答文を受信しました")));
    view_.set_response_text(reply_text + kCrLf);
    state_.response_text = view_.response_text();
    state_.response_received = 1;
    state_.request_sent = 0;
    // A DNS question has no connection to end.
    if (cycle_profile_.kind != ServiceKind::Dns)
        view_.append_log(host_line(QStringLiteral("からコネクションを切断しました...")));
    // The address comes from the payload, not from the reply text shown. A cause matters only when
    // no address is found: one that comes with a usable address is ignored.
    const std::optional<QString> address = reply_address::from_payload(cycle_profile_.kind, payload);
    if (!address) {
        if (!cause.isEmpty()) {
        if (page_cycle())
            view_.append_page_failure_cause(plain_line(cause));
        else
            view_.append_log(plain_line(cause));
    }
        scan_failed(cause);
        return;
    }
    acquired(*address);
}

// Success for both routes. Timer and flags are settled before outcomes_ and the signal's receivers
// are called, so they meet a finished cycle.
void Acquisition::acquired(const QString& address) {
    ctx_.state.current_ip = address;
    view_.set_ip_cap_look(true, 14);
    view_.set_ip_cap_text(address);
    view_.append_log(plain_line(QStringLiteral("IPアドレスの取得に成功！")));
    state_.retry_count = 0;
    view_.set_caption(address + kProduct);
    set_timer1_enabled(false);
    if (ctx_.settings.tray_mode == 1)
        view_.refresh_tray_icon(QStringLiteral("アドリオ - ") + address,
                                QStringLiteral("[ ") + address + QStringLiteral(" ]"));
    state_.response_received = 0;
    state_.acquiring = 0;
    state_.request_pending = 0;
    state_.request_sent = 0;
    view_.set_lan_button_enabled(true);
    view_.apply_copy_template();
    // Taken before the change is handled, so that work is not counted in the attempt's time; the
    // change and the signal then carry the same time stamp.
    const AttemptEnd attempt = attempt_end(AttemptOutcome::Ok, address);
    outcomes_.handle_change(acquired_change(ctx_, address, view_.service_text(), attempt.time));
    Q_EMIT attempt_ended(attempt);
}

void Acquisition::data_arrival() {
    // Only the first arrival after expect_new_reply() is taken; later ones in the same attempt do
    // not reach response_text.
    if (state_.data_arrived == 1) return;
    state_.data_arrived = 1;
    view_.append_log(host_line(QStringLiteral("からの応答文を受信しました")));
    view_.set_response_text(client_.get_data() + kCrLf);
    // Read back from the view, so the scan works on the text as the view returns it.
    state_.response_text = view_.response_text();
    // Data that comes when no cycle is running is shown but must not start timer1_ again.
    if (state_.acquiring == 1) {
        state_.response_received = 1;
        // Restarted, so that the parsing tick comes one full interval after the arrival.
        set_timer1_enabled(false);
        set_timer1_enabled(true);
    }
}

void Acquisition::timer2_tick() {
    // timer2_ is a repeating timer; stopping it here makes each arming give a single tick.
    set_timer2_enabled(false);
    clamp_interval_text();
    set_timer1_interval(interval_ms());
    set_timer1_enabled(true);
}

// Handles an attempt that got no reply, for both routes. If kAttemptsPerCycle were 3, the first
// and second failure would retry and the third would end the cycle.
void Acquisition::connection_failed(const QString& cause) {
    set_timer1_enabled(false);
    view_.append_log(host_line(QStringLiteral("への接続に失敗しました...")));
    if (!cause.isEmpty()) {
        if (page_cycle())
            view_.append_page_failure_cause(plain_line(cause));
        else
            view_.append_log(plain_line(cause));
    }
    close_connection();
    state_.acquiring = 0;
    state_.request_pending = 0;
    state_.request_sent = 0;
    // Goes back to 0 in acquired() and acquisition_failed(), not at the start of a cycle, so a
    // cycle begun between two retries carries the count on.
    ++state_.retry_count;
    const bool retrying = state_.retry_count < kAttemptsPerCycle;
    // Must be taken before connect_to_service(), which restarts attempt_timer_ and would lose the
    // length of the failed attempt.
    const AttemptEnd attempt = attempt_end(retrying ? AttemptOutcome::NoAnswer : AttemptOutcome::GaveUp);
    // A page cycle reconnects at once and waits for timer2_ and then timer1_ before it sends. An
    // exchange connects and sends in one step, so its whole start is put off by the sum of the
    // same two intervals.
    if (retrying) {
        if (page_cycle()) {
            close_connection();
            connect_to_service();
        }
        view_.append_log(host_line(QStringLiteral("に対してコネクションを要求しました...[リトライ") +
                                   QString::number(state_.retry_count) + QStringLiteral("]")));
        state_.acquiring = 1;
        state_.request_pending = 1;
        if (page_cycle())
            set_timer2_enabled(true);
        else
            exchange_retry_.start(kTimer2IntervalMs + interval_ms());
        Q_EMIT attempt_ended(attempt);
        return;
    }
    // Set only when connecting was given up; scan_failed() leaves last_ip as it was.
    ctx_.state.last_ip = kFailureMarker;
    // Recorded before acquisition_failed(), which may put the next service's name into the view
    // and so blame the wrong one.
    last_failure_ = {view_.service_text(), cause.isEmpty() ? QStringLiteral("接続に失敗しました") : cause};
    acquisition_failed();
    send_mail_if_asked();
    Q_EMIT cycle_failed();
    Q_EMIT attempt_ended(attempt);
}

// A reply without a usable address ends the cycle at once, with no retry, whatever retry_count
// says.
void Acquisition::scan_failed(const QString& cause) {
    set_timer1_enabled(false);
    last_failure_ = {view_.service_text(), cause.isEmpty() ? QStringLiteral("応答にIPアドレスがありません") : cause};
    const AttemptEnd attempt = attempt_end(AttemptOutcome::NoAddress);
    acquisition_failed();
    send_mail_if_asked();
    Q_EMIT cycle_failed();
    Q_EMIT attempt_ended(attempt);
}

AttemptEnd Acquisition::attempt_end(AttemptOutcome outcome, const QString& address) const {
    AttemptEnd attempt;
    attempt.time = ctx_.now();
    attempt.service = cycle_service_;
    attempt.outcome = outcome;
    attempt.address = address;
    // An elapsed timer that was never started has no meaningful value, so 0 is reported.
    attempt.ms = attempt_timer_.isValid() ? attempt_timer_.elapsed() : 0;
    return attempt;
}

// Common end of a failed cycle. Callers fill last_failure_ and take the attempt's end first, since
// this may change the selected service.
void Acquisition::acquisition_failed() {
    state_.response_received = 0;
    state_.retry_count = 0;
    state_.acquiring = 0;
    state_.request_pending = 0;
    state_.request_sent = 0;
    ctx_.state.last_time = text_format::date_time_stamp(ctx_.now());
    if (ctx_.settings.tray_mode == 1)
        view_.refresh_tray_icon(QStringLiteral("アドリオ - 取得エラー"), QStringLiteral("[ 取得エラー ]"));
    view_.append_log(plain_line(switch_service_after_failure_
                                    ? QStringLiteral("IPアドレスを取得出来ませんでした。次回再取得時に接続先ＷＥＢサイトを変更します。")
                                    : QStringLiteral("IPアドレスを取得出来ませんでした。")));
    view_.set_ip_cap_text(QString());
    view_.set_caption(QStringLiteral("取得エラー") + kProduct);
    ctx_.state.current_ip = kFailureMarker;
    view_.set_ip_cap_look(true, 14);
    view_.set_lan_button_enabled(true);
    view_.apply_copy_template();
    if (!switch_service_after_failure_) return;
    // Comes last, so that the log line above still belongs to the service that failed. The profile
    // is selected here because take_profile_for_cycle() does so itself only for a custom URL.
    view_.set_service_text(service_catalog::service_after_failure(view_.service_text()));
    select_service();
}

// Both settings must be 1: with automatic re-acquisition off, a failure sends no mail.
void Acquisition::send_mail_if_asked() {
    if (ctx_.settings.on_mail == 1 && ctx_.settings.auto_reload == 1) outcomes_.send_notice_mail();
}

// Rewrites the visible text only when it is out of range; a value within the limits stays exactly
// as typed.
void Acquisition::clamp_interval_text() {
    const double value = text_format::leading_number(view_.interval_text());
    if (value < kIntervalMin)
        view_.set_interval_text(QStringLiteral("100"));
    else if (value > kIntervalMax)
        view_.set_interval_text(QStringLiteral("1000"));
}

int Acquisition::interval_ms() const {
    const double value = text_format::round_half_even(text_format::leading_number(view_.interval_text()));
    // Written as a negation so that NaN gives 0 as well, like zero and negative values. An
    // interval of 0 keeps timer1_ stopped.
    if (!(value > 0)) return 0;
    // Converting a double too large for int is undefined, so large values stop at the maximum.
    if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// Interval and enabled flag are kept apart: an enabled timer with interval 0 stands still and
// starts once a positive interval is set. Given to QTimer, 0 would fire on every pass of the event
// loop.
void Acquisition::set_timer1_interval(int ms) {
    timer1_interval_ = ms;
    if (timer1_enabled_ && ms > 0)
        timer1_.start(ms);
    else
        timer1_.stop();
}

void Acquisition::set_timer1_enabled(bool enabled) {
    timer1_enabled_ = enabled;
    if (enabled && timer1_interval_ > 0)
        timer1_.start(timer1_interval_);
    else
        timer1_.stop();
}

// Takes the host from active_profile(), so in a page cycle the lines follow a newly selected page.
QString Acquisition::host_line(const QString& message) const {
    return text_format::log_line(ctx_.now(), active_profile().service_host + message);
}

QString Acquisition::plain_line(const QString& message) const {
    return text_format::log_line(ctx_.now(), message);
}

QString Acquisition::request_line() const {
    return QStringLiteral("GET http://") + active_profile().request_target + QStringLiteral("\r\n\r\n");
}
