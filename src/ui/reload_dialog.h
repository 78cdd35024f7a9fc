#pragma once

#include <functional>

#include "ui/modeless_dialog.h"

struct AppContext;
class MainWindow;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class Scheduler;

// The auto-reload settings dialog "reload_sel": automatic re-acquisition on or off, and what
// a change of address sets off (notice, mail, page). Every choice goes to the settings at
// once. Closing it makes the scheduler start a cycle at its next tick. Deletes itself when
// closed; the next opening builds it afresh from the settings.
class ReloadDialog final : public ModelessDialog {
    Q_OBJECT
public:
    struct Links {
        std::function<void()> open_mail_dialog;  // set_2
        std::function<void()> open_ftp_dialog;   // set_3
        std::function<void()> show_main_window;  // on closing, unless the program is in the tray
    };

    // Client size: the whole 5970 x 4845 twips of the layout.
    static constexpr int kWidthTwips = 5970;
    static constexpr int kHeightTwips = 4845;

    ReloadDialog(AppContext& ctx, MainWindow& window, Scheduler& scheduler, Links links, QWidget* parent = nullptr);

protected:
    void closing_steps() override;

private:
    void build_controls();
    void connect_controls();
    void show_settings();
    void enable_auto_reload();
    void disable_auto_reload();
    void box_clicked(double& setting, bool marked);
    void set_group_enabled(bool enabled);

    AppContext& ctx_;
    MainWindow& window_;
    Scheduler& scheduler_;
    Links links_;

    QLabel* label1_ = nullptr;
    QRadioButton* autoreload_ena_ = nullptr;
    QLabel* label3_ = nullptr;
    QCheckBox* on_crt_ = nullptr;
    QPushButton* set_2_ = nullptr;
    QCheckBox* on_mail_ = nullptr;
    QPushButton* set_3_ = nullptr;
    QCheckBox* on_web_ = nullptr;
    QLabel* label2_ = nullptr;
    QRadioButton* autoreload_dis_ = nullptr;
    QPushButton* command3_ = nullptr;
};
