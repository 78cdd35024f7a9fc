#include "acquisition/acquisition.h"

#include <limits>

#include "core/text_format.h"

namespace {

const QString kProduct = QStringLiteral(" - アドリオ");
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kIntervalMin = 100;
constexpr int kIntervalMax = 1000;
constexpr int kTimer2IntervalMs = 100;
constexpr int kScanSpan = 600;
constexpr int kAddressLength = 15;
constexpr int kAttemptsPerCycle = 5;

ServiceProfile ugtop_profile(const QString& host) {
    ServiceProfile profile;
    profile.service_host = host;
    profile.request_target = host;
    profile.start_marker = QStringLiteral("IP =");
    profile.end_marker = QStringLiteral("<");
    profile.scan_start = 150;
    profile.marker_len = 4;
    profile.ip_offset = 6;
    return profile;
}

ServiceProfile shindan_profile(const QString& host) {
    ServiceProfile profile;
    profile.service_host = host;
    profile.request_target = host + QStringLiteral("/e/?");
    profile.start_marker = QStringLiteral("REMOTE_ADDR");
    profile.end_marker = QStringLiteral("\uFF61");  // halfwidth ideographic full stop
    profile.scan_start = 400;
    profile.marker_len = 11;
    profile.ip_offset = 25;
    return profile;
}

}  // namespace

Acquisition::Acquisition(AppContext& ctx, AcquisitionView& view, AcquisitionOutcomes& outcomes,
                         ServiceEndpoints endpoints, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      view_(view),
      outcomes_(outcomes),
      endpoints_(std::move(endpoints)),
      client_(this),
      timer1_(this),
      timer2_(this) {
    connect(&client_, &TcpClient::data_arrival, this, [this](qint64) { data_arrival(); });
    connect(&timer1_, &QTimer::timeout, this, &Acquisition::timer1_tick);
    connect(&timer2_, &QTimer::timeout, this, &Acquisition::timer2_tick);
    // Timer2 is armed at creation: its single tick arms Timer1 about 100 ms after start.
    timer2_.start(kTimer2IntervalMs);
}

void Acquisition::select_service() {
    const QString name = view_.service_text();
    if (name == kServiceUgtop)
        profile_ = ugtop_profile(endpoints_.ugtop_host);
    else if (name == kServiceShindan)
        profile_ = shindan_profile(endpoints_.shindan_host);
}

void Acquisition::start_acquisition() {
    ctx_.reload_elapsed = 0;
    begin_cycle(true);
}

void Acquisition::restart_from_scheduler() { begin_cycle(false); }

void Acquisition::begin_cycle(bool show_in_tray) {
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
    clamp_interval_text();
    view_.set_lan_button_enabled(false);
    open_connection_and_arm_timer1();
}

void Acquisition::start_first_acquisition() {
    state_.acquiring = 1;
    state_.request_sent = 0;
    view_.set_ip_cap_look(false, 10);
    view_.set_ip_cap_text(QStringLiteral("IPアドレスを取得しています..."));
    view_.set_caption(QStringLiteral("IPアドレス取得中") + kProduct);
    view_.replace_log(host_line(QStringLiteral("に対してコネクションを要求しました...")));
    expect_new_reply();
    open_connection_and_arm_timer1();
}

void Acquisition::expect_new_reply() {
    state_.request_pending = 1;
    state_.data_arrived = 0;
    state_.response_text.clear();
}

void Acquisition::open_connection_and_arm_timer1() {
    client_.close();
    client_.set_local_port(0);
    client_.set_remote_port(endpoints_.port);
    connect_to_service();
    set_timer1_interval(interval_ms());
    set_timer1_enabled(true);
}

void Acquisition::connect_to_service() {
    client_.set_remote_host(profile_.service_host);
    client_.connect_to(profile_.service_host);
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
    client_.close();
    client_.set_local_port(0);
}

void Acquisition::timer1_tick() {
    if (state_.request_pending == 1) {
        if (!client_.send_data(request_line())) {
            connection_failed();
            return;
        }
        view_.append_log(host_line(QStringLiteral("に対してHTTPリクエストを要求しました...")));
        state_.request_sent = 1;
        state_.request_pending = 0;
    }
    if (state_.request_sent != 1 || state_.response_received != 1) return;

    state_.request_sent = 0;
    view_.append_log(host_line(QStringLiteral("からコネクションを切断しました...")));
    client_.close();
    client_.set_local_port(0);

    // Positions are 1-based; scan_start through scan_start + 600 are tried.
    const QString& text = state_.response_text;
    int position = profile_.scan_start;
    while (text.mid(position - 1, profile_.marker_len) != profile_.start_marker) {
        ++position;
        if (position > profile_.scan_start + kScanSpan) {
            scan_failed();
            return;
        }
    }

    QString address = text.mid(position - 1 + profile_.ip_offset, kAddressLength);
    const qsizetype end = address.indexOf(profile_.end_marker);
    if (end >= 0) address.truncate(end);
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
    outcomes_.handle_acquired_ip();
}

void Acquisition::data_arrival() {
    if (state_.data_arrived == 1) return;
    state_.data_arrived = 1;
    view_.append_log(host_line(QStringLiteral("からの応答文を受信しました")));
    view_.set_response_text(client_.get_data() + kCrLf);
    state_.response_text = view_.response_text();
    if (state_.acquiring == 1) {
        state_.response_received = 1;
        // Restarted, so that the parsing tick comes one full interval after the arrival.
        set_timer1_enabled(false);
        set_timer1_enabled(true);
    }
}

void Acquisition::timer2_tick() {
    set_timer2_enabled(false);
    clamp_interval_text();
    set_timer1_interval(interval_ms());
    set_timer1_enabled(true);
}

void Acquisition::connection_failed() {
    set_timer1_enabled(false);
    view_.append_log(host_line(QStringLiteral("への接続に失敗しました...")));
    client_.close();
    client_.set_local_port(0);
    state_.acquiring = 0;
    state_.request_pending = 0;
    state_.request_sent = 0;
    ++state_.retry_count;
    if (state_.retry_count < kAttemptsPerCycle) {
        client_.close();
        client_.set_local_port(0);
        connect_to_service();
        view_.append_log(host_line(QStringLiteral("に対してコネクションを要求しました...[リトライ") +
                                   QString::number(state_.retry_count) + QStringLiteral("]")));
        state_.acquiring = 1;
        state_.request_pending = 1;
        set_timer2_enabled(true);
        return;
    }
    ctx_.state.last_ip = kFailureMarker;
    acquisition_failed();
    send_mail_if_asked();
}

void Acquisition::scan_failed() {
    set_timer1_enabled(false);
    acquisition_failed();
    send_mail_if_asked();
}

void Acquisition::acquisition_failed() {
    state_.response_received = 0;
    state_.retry_count = 0;
    state_.acquiring = 0;
    state_.request_pending = 0;
    state_.request_sent = 0;
    ctx_.state.last_time = text_format::date_time_stamp(ctx_.now());
    if (ctx_.settings.tray_mode == 1)
        view_.refresh_tray_icon(QStringLiteral("アドリオ - 取得エラー"), QStringLiteral("[ 取得エラー ]"));
    view_.append_log(plain_line(QStringLiteral("IPアドレスを取得出来ませんでした。次回再取得時に接続先ＷＥＢサイトを変更します。")));
    view_.set_ip_cap_text(QString());
    view_.set_caption(QStringLiteral("取得エラー") + kProduct);
    ctx_.state.current_ip = kFailureMarker;
    view_.set_ip_cap_look(true, 14);
    view_.set_lan_button_enabled(true);
    view_.apply_copy_template();
    view_.set_service_text(view_.service_text() == kServiceUgtop ? kServiceShindan : kServiceUgtop);
    select_service();
}

void Acquisition::send_mail_if_asked() {
    if (ctx_.settings.on_mail == 1 && ctx_.settings.auto_reload == 1) outcomes_.send_notice_mail();
}

void Acquisition::clamp_interval_text() {
    const double value = text_format::leading_number(view_.interval_text());
    if (value < kIntervalMin)
        view_.set_interval_text(QStringLiteral("100"));
    else if (value > kIntervalMax)
        view_.set_interval_text(QStringLiteral("1000"));
}

int Acquisition::interval_ms() const {
    const double value = text_format::round_half_even(text_format::leading_number(view_.interval_text()));
    if (!(value > 0)) return 0;
    if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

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

QString Acquisition::host_line(const QString& message) const {
    return text_format::log_line(ctx_.now(), profile_.service_host + message);
}

QString Acquisition::plain_line(const QString& message) const {
    return text_format::log_line(ctx_.now(), message);
}

QString Acquisition::request_line() const {
    return QStringLiteral("GET http://") + profile_.request_target + QStringLiteral("\r\n\r\n");
}
