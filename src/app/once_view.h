/*
 * Stands in for a window by keeping the acquisition's texts in memory. Service and interval start
 * from the constructor's values; the reply and the log start empty. What the acquisition writes to
 * these four it can read back, while calls that only affect the display are dropped. The log is
 * what a failed query finally reports.
 */
#pragma once

#include "acquisition/acquisition_view.h"

// What a one-shot query keeps of what the acquisition shows: the log, the reply and the
// fields it reads. Nothing is displayed.
class OnceView final : public AcquisitionView {
public:
    OnceView(QString service, QString interval) : service_(std::move(service)), interval_(std::move(interval)) {}

    void set_caption(const QString&) override {}
    // Empty even after set_ip_cap_text, which stores nothing.
    QString ip_cap_text() const override { return QString(); }
    void set_ip_cap_text(const QString&) override {}
    void set_ip_cap_look(bool, double) override {}
    QString response_text() const override { return response_; }
    void set_response_text(const QString& text) override { response_ = text; }
    QString log_text() const override { return log_; }
    void replace_log(const QString& line) override { log_ = line; }
    // Adds no separator, so each line has to bring its own line end.
    void append_log(const QString& line) override { log_ += line; }
    // Joins the same log, so the cause also reaches the errors of a failed query.
    void append_page_failure_cause(const QString& line) override { log_ += line; }
    QString service_text() const override { return service_; }
    void set_service_text(const QString& text) override { service_ = text; }
    QString interval_text() const override { return interval_; }
    void set_interval_text(const QString& text) override { interval_ = text; }
    void set_lan_button_enabled(bool) override {}
    void set_reload_time_caption(const QString&) override {}
    void apply_copy_template() override {}
    void refresh_tray_icon(const QString&, const QString&) override {}

private:
    QString service_;
    QString interval_;
    QString response_;
    QString log_;
};
