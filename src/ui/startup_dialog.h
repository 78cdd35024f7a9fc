#pragma once

#include <QString>

#include <functional>

#include "platform/autostart_entry.h"
#include "ui/modeless_dialog.h"

struct AppContext;
class Platform;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The startup settings "start_set": start in the tray, the two one-shot options of the next
// start, the start delay, and the entry that starts the program at log-on. Every click and
// edit goes into the settings at once; the options act at the next start.
class StartupDialog final : public ModelessDialog {
    Q_OBJECT
public:
    // Client size: the whole 5370 x 5445 twips of the layout.
    static constexpr int kWidthTwips = 5370;
    static constexpr int kHeightTwips = 5445;
    static constexpr int kLongestDelaySeconds = 300;

    // show_main_window is called by OK, not by the close box.
    StartupDialog(AppContext& ctx, Platform& platform, AutostartEntry autostart,
                  std::function<void()> show_main_window, QWidget* parent = nullptr);

    QCheckBox* always_tray_box() const { return menu_alway_tray_; }
    QCheckBox* force_detect_box() const { return st_kyousei_; }
    QCheckBox* copy_box() const { return st_ip_copy_; }
    QPushButton* register_button() const { return command1_; }
    QPushButton* zero_button() const { return command3_; }
    QLineEdit* delay_field() const { return text1_; }
    QPushButton* ok_button() const { return command2_; }

private:
    void build_controls();
    void build_options_frame();
    void build_delay_frame();
    void connect_controls();
    void show_settings();
    void delay_text_changed(const QString& text);
    void register_autostart();
    void ok_clicked();

    AppContext& ctx_;
    Platform& platform_;
    AutostartEntry autostart_;
    std::function<void()> show_main_window_;

    QCheckBox* menu_alway_tray_ = nullptr;
    QCheckBox* st_kyousei_ = nullptr;
    QCheckBox* st_ip_copy_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command3_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QPushButton* command2_ = nullptr;
};
