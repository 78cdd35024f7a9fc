#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

struct AppContext;
class DdnsUpdater;
class ExtendedSettingsWindow;
class FtpDialog;
class MailDialog;
class MailOutbox;
class MainWindow;
class Platform;
class ReloadDialog;
class Scheduler;
class WritableSecretStore;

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
    // 拡張設定(&X)... of both menus, and the mail and FTP dialogs' 詳細... on their page.
    void open_extended_settings(const QString& page = QString());
    // What the extended settings window keeps its secrets in, and what runs after it saved.
    void set_secret_store(WritableSecretStore* secrets) { secrets_ = secrets; }
    // The program's notice mails, for the mail dialog's test mail.
    void set_mail_outbox(MailOutbox* outbox) { mail_outbox_ = outbox; }
    void set_after_extended_save(std::function<void()> saved) { extended_saved_ = std::move(saved); }
    // After a secret the window changed has been kept (kept: it holds a value now).
    void set_after_secret_stored(std::function<void(const QString& key, bool kept)> stored) {
        secret_stored_ = std::move(stored);
    }
    // The dynamic DNS updater of the running program, null while it has none.
    void set_ddns_updater(std::function<DdnsUpdater*()> updater) { ddns_updater_ = std::move(updater); }
    // Shutdown: the dialogs vanish without their closing steps.
    void discard_all();

    // The open dialogs; nothing once closed or closing.
    ReloadDialog* reload_dialog() const;
    MailDialog* mail_dialog() const;
    FtpDialog* ftp_dialog() const;
    ExtendedSettingsWindow* extended_settings() const;

private:
    AppContext& ctx_;
    Platform& platform_;
    MainWindow& window_;
    Scheduler& scheduler_;
    std::function<void()> show_main_window_;
    QPointer<ReloadDialog> reload_;
    QPointer<MailDialog> mail_;
    QPointer<FtpDialog> ftp_;
    QPointer<ExtendedSettingsWindow> extended_;
    WritableSecretStore* secrets_ = nullptr;
    MailOutbox* mail_outbox_ = nullptr;
    std::function<void()> extended_saved_;
    std::function<void(const QString&, bool)> secret_stored_;
    std::function<DdnsUpdater*()> ddns_updater_;
};
