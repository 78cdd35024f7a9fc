#pragma once

#include <QString>

#include "core/communication_log.h"

// What the acquisition writes and reads of the main window. The main window implements it;
// the acquisition and the change handling see the window only through it.
class AcquisitionView : public CommunicationLog {
public:
    virtual ~AcquisitionView() = default;

    virtual void set_caption(const QString& caption) = 0;  // window title

    // ip_cap: the copy string
    virtual QString ip_cap_text() const = 0;
    virtual void set_ip_cap_text(const QString& text) = 0;
    virtual void set_ip_cap_look(bool enabled, double point_size) = 0;

    // Text2: the last server response
    virtual QString response_text() const = 0;
    virtual void set_response_text(const QString& text) = 0;

    // Text4: the communication log (log_text, append_log); a new log begun with `line`
    virtual void replace_log(const QString& line) = 0;
    // Why a checker page could not be reached, after its "への接続に失敗しました..." line. The
    // window's log keeps the pages' lines as they have always been, so only a view that prints
    // each attempt's cause (the command line's) shows it.
    virtual void append_page_failure_cause(const QString& /*line*/) {}

    // url_list: the service combo box text
    virtual QString service_text() const = 0;
    virtual void set_service_text(const QString& text) = 0;

    // time_set: the interval field text
    virtual QString interval_text() const = 0;
    virtual void set_interval_text(const QString& text) = 0;

    virtual void set_lan_button_enabled(bool enabled) = 0;  // Command6
    virtual void set_reload_time_caption(const QString& text) = 0;  // reload_time_cap

    // Rewrites ip_cap from current_ip by the chosen copy template.
    virtual void apply_copy_template() = 0;

    // Called only while tray_mode is 1: new tooltip, then the first menu line tray_ip.
    virtual void refresh_tray_icon(const QString& tooltip, const QString& tray_ip_caption) = 0;
};
