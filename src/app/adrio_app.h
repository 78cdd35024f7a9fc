#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "acquisition/acquisition_view.h"
#include "acquisition/service_profile.h"
#include "core/app_context.h"
#include "ddns/ddns_entry.h"
#include "ddns/ddns_http.h"

class Acquisition;
class ChangeCommand;
class ChangeHandler;
class DesktopSecretStore;
class DdnsUpdater;
struct DdnsAddresses;
class Ipv6Watch;
class HistoryRecorder;
class ModelessDialog;
class Clock;
class DbusNotifier;
class FailureNotice;
class MailOutbox;
class MainWindow;
class NetworkRecheck;
class NoticeDispatch;
class NoticeOpener;
class Platform;
class ReachabilitySource;
class Receivers;
class Scheduler;
class SettingsDialogs;
class SingleInstance;
class UnixSignals;

// The running program: the context, the main window, the acquisition and the scheduler,
// with start-up and shutdown. A test builds one on a folder of its own.
class AdrioApp : public QObject {
    Q_OBJECT
public:
    enum class EndCause { WindowClosed, Signal, SessionEnd };

    // The endpoints are the built-in services unless a test passes its own.
    AdrioApp(QString program_dir, Platform& platform, const Clock& clock, ServiceEndpoints endpoints = {},
             QObject* parent = nullptr);
    ~AdrioApp() override;

    // Start-up; it first chooses the data folder. False when another instance runs on the
    // same data folder: the user has been told, and nothing was read, written or shown.
    bool start();
    // SIGTERM, SIGINT, SIGHUP and the end of the desktop session end the program like closing
    // the window does; a refused second instance, still showing its box, ends at once on them.
    // For the program itself; one per process.
    void install_system_shutdown_hooks();

    // Stops everything, saves the settings and deletes the FTP script; runs at most once.
    // A settings file that cannot be written is reported on standard error, and in a message
    // box when the user closed the window.
    void shutdown(EndCause cause);
    bool has_ended() const { return ended_; }

    AppContext& context() { return ctx_; }
    MainWindow& window() { return *window_; }
    Acquisition& acquisition() { return *acquisition_; }
    Scheduler& scheduler() { return *scheduler_; }
    ChangeHandler& change_handler() { return *outcomes_; }
    Receivers& receivers() { return *receivers_; }
    MailOutbox& mail_outbox() { return *mail_outbox_; }
    Ipv6Watch& ipv6_watch() { return *ipv6_; }
    NoticeOpener& notice() { return *notice_; }
    SettingsDialogs& dialogs() { return *dialogs_; }
    DesktopSecretStore& secrets() { return *secrets_; }
    // The dynamic DNS entries and the change command of adrio.conf; null while none is configured.
    DdnsUpdater* ddns() { return ddns_.get(); }
    ChangeCommand* change_command() { return change_command_.get(); }
    // Where the providers with fixed hosts are reached; for tests, before start().
    void set_ddns_endpoints(DdnsEndpoints endpoints) { ddns_endpoints_ = std::move(endpoints); }
    HistoryRecorder& history() { return *history_; }
    // 履歴(&Y)... of both menus; the window open now, or nothing.
    ModelessDialog* open_history_window();
    ModelessDialog* history_window() const;

Q_SIGNALS:
    // The program is to end with this exit code (0, or 1 when the settings were not saved).
    void finished(int exit_code);

private:
    void build();
    void build_receivers();
    void apply_ddns_config(const DdnsConfig& config);
    void apply_ddns_settings();
    void lift_ddns_stop(const QString& section);
    void log(const QString& message);
    void apply_loaded_settings();
    void apply_default_settings();
    void start_after_delay();
    void show_main_window();
    void build_desktop_notices();
    void load_extended_settings();
    void log_start_up_problems();
    void build_history();
    QString save_and_release();

    AppContext ctx_;
    Platform& platform_;
    ServiceEndpoints endpoints_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<NoticeOpener> notice_;
    // Desktop notifications beside or in place of the notice window.
    std::unique_ptr<DbusNotifier> notifier_;
    std::unique_ptr<NoticeDispatch> notice_dispatch_;
    std::unique_ptr<FailureNotice> failure_notice_;
    std::unique_ptr<MailOutbox> mail_outbox_;
    std::unique_ptr<Receivers> receivers_;
    std::unique_ptr<ChangeHandler> outcomes_;
    std::unique_ptr<Ipv6Watch> ipv6_;
    std::unique_ptr<Acquisition> acquisition_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<SettingsDialogs> dialogs_;
    std::unique_ptr<ReachabilitySource> reachability_;
    std::unique_ptr<NetworkRecheck> network_recheck_;
    std::unique_ptr<DesktopSecretStore> secrets_;
    std::unique_ptr<HistoryRecorder> history_;
    QPointer<ModelessDialog> history_window_;
    QStringList start_up_problems_;  // for the log once the first cycle has begun it anew
    DdnsEndpoints ddns_endpoints_;
    std::unique_ptr<DdnsUpdater> ddns_;
    std::unique_ptr<ChangeCommand> change_command_;
    UnixSignals* signals_ = nullptr;
    bool ended_ = false;
};
