#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "acquisition/acquisition_view.h"

struct AppContext;
class Acquisition;

// A main window stand-in that keeps everything the acquisition and the change handling
// write, and answers their reads from the same fields. Its copy template follows the main
// window's rules; it reads the acquisition's flags once set_acquisition() has been called.
class RecordingView final : public AcquisitionView {
public:
    struct TrayRefresh {
        QString tooltip;
        QString tray_ip_caption;
        bool operator==(const TrayRefresh&) const = default;
    };

    explicit RecordingView(AppContext& ctx) : ctx_(ctx) {}
    void set_acquisition(const Acquisition* acquisition) { acquisition_ = acquisition; }

    void set_caption(const QString& text) override {
        caption = text;
        captions.append(text);
    }
    QString ip_cap_text() const override { return ip_cap; }
    void set_ip_cap_text(const QString& text) override { ip_cap = text; }
    void set_ip_cap_look(bool enabled, double point_size) override {
        ip_cap_enabled = enabled;
        ip_cap_point_size = point_size;
    }
    QString response_text() const override { return response; }
    void set_response_text(const QString& text) override { response = text; }
    QString log_text() const override { return log; }
    void replace_log(const QString& line) override;
    void append_log(const QString& line) override;
    QString service_text() const override { return service; }
    void set_service_text(const QString& text) override { service = text; }
    QString interval_text() const override { return interval; }
    void set_interval_text(const QString& text) override { interval = text; }
    void set_lan_button_enabled(bool enabled) override { lan_button_enabled = enabled; }
    void set_reload_time_caption(const QString& text) override { reload_caption = text; }
    void apply_copy_template() override;
    void refresh_tray_icon(const QString& tooltip, const QString& tray_ip_caption) override {
        tray_refreshes.append({tooltip, tray_ip_caption});
    }

    // How many log lines have been written since the log was last replaced, the first included.
    int log_line_count() const { return static_cast<int>(log.count(QStringLiteral("\r\n"))); }

    QString caption;
    QStringList captions;
    QString ip_cap;
    bool ip_cap_enabled = true;
    double ip_cap_point_size = 13.5;
    QString response;
    QString log;
    QString service = QStringLiteral("UGTOP");
    QString interval = QStringLiteral("500");
    bool lan_button_enabled = false;  // disabled from creation
    QString reload_caption;
    QList<TrayRefresh> tray_refreshes;
    int apply_copy_template_calls = 0;
    QString copy_template = QStringLiteral("IPアドレス");  // the template combo's text

    // Called after every log write with the line written, before the caller goes on.
    std::function<void(const QString&)> on_log_line;

private:
    AppContext& ctx_;
    const Acquisition* acquisition_ = nullptr;
};
