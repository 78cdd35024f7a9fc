#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

struct AppContext;
class FtpDialog;
class MailDialog;
class MainWindow;
class Platform;
class ReloadDialog;
class Scheduler;

// Keeps the settings dialogs, one of each at most: opens them from the menus and from each
// other, and brings an open one forward instead of making a second. The mail dialog and
// the FTP dialog hand back to the auto-reload dialog, opening it afresh if it was
// closed meanwhile.
class SettingsDialogs final : public QObject {
    Q_OBJECT
public:
    SettingsDialogs(AppContext& ctx, Platform& platform, MainWindow& window, Scheduler& scheduler,
                    std::function<void()> show_main_window, QObject* parent = nullptr);
    ~SettingsDialogs() override;

    void open_reload_dialog();  // the menu's reload and the tray menu's tray_auto
    void open_mail_dialog();    // set_2
    void open_ftp_dialog();     // set_3
    // Shutdown: the dialogs vanish without their closing steps.
    void discard_all();

    // The open dialogs; nothing once closed or closing.
    ReloadDialog* reload_dialog() const;
    MailDialog* mail_dialog() const;
    FtpDialog* ftp_dialog() const;

private:
    AppContext& ctx_;
    Platform& platform_;
    MainWindow& window_;
    Scheduler& scheduler_;
    std::function<void()> show_main_window_;
    QPointer<ReloadDialog> reload_;
    QPointer<MailDialog> mail_;
    QPointer<FtpDialog> ftp_;
};
