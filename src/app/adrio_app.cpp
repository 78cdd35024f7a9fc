#include "app/adrio_app.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>

#include "acquisition/acquisition.h"
#include "acquisition/ipv6_watch.h"
#include "acquisition/network_recheck.h"
#include "acquisition/scheduler.h"
#include "acquisition/route_reachability.h"
#include "app/data_folder.h"
#include "app/ddns_wiring.h"
#include "app/receivers.h"
#include "app/single_instance.h"
#include "app/unix_signals.h"
#include "core/extended_settings_file.h"
#include "core/program_version.h"
#include "core/settings_file.h"
#include "core/text_format.h"
#include "notify/change_command.h"
#include "ddns/ddns_state.h"
#include "ddns/ddns_updater.h"
#include "history/history_recorder.h"
#include "notify/change_handler.h"
#include "notify/failure_notice.h"
#include "notify/notice_mail.h"
#include "notify/notice_dispatch.h"
#include "notify/upload_scripts.h"
#include "platform/dbus_notifier.h"
#include "platform/platform.h"
#include "secrets/desktop_secret_store.h"
#include "ui/copy_template.h"
#include "ui/history/history_window.h"
#include "ui/main_menu.h"
#include "ui/modeless.h"
#include "ui/main_window.h"
#include "ui/notice_opener.h"
#include "ui/settings_dialogs.h"
#include "ui/tray_controller.h"
#include "ui/tray_icon.h"

namespace {

// Twips are twentieths of a point. At 96 dpi, where 15 of them make a pixel, this position is 139
// pixels from the left and 81 from the top.
constexpr int kDefaultLeftTwips = 2085;
constexpr int kDefaultTopTwips = 1215;

}  // namespace

// The body is empty: the lock, the settings and the window wait for start(), which can still
// refuse to run.
AdrioApp::AdrioApp(QString program_dir, Platform& platform, const Clock& clock, ServiceEndpoints endpoints,
                   QObject* parent)
    : QObject(parent), ctx_(std::move(program_dir), clock), platform_(platform), endpoints_(std::move(endpoints)) {}

AdrioApp::~AdrioApp() {
    // Everything that writes into the window goes before it. A mail still on its way is
    // waited for a moment only.
    mail_outbox_.reset();
    change_command_.reset();
    ddns_.reset();
    delete history_window_.data();
    history_.reset();
    dialogs_.reset();
    ctx_.secrets = nullptr;
    secrets_.reset();
    network_recheck_.reset();
    scheduler_.reset();
    acquisition_.reset();
    failure_notice_.reset();
    ipv6_.reset();
    outcomes_.reset();
    receivers_.reset();
    notice_dispatch_.reset();
    notifier_.reset();
    notice_.reset();
    window_.reset();
}

void AdrioApp::build() {
    // Every window of the program, the notice and the dialogs included, carries its icon.
    QGuiApplication::setWindowIcon(TrayIcon::program_icon());
    window_ = std::make_unique<MainWindow>(ctx_, platform_);
    notice_ = std::make_unique<NoticeOpener>(ctx_, platform_);
    notice_->set_show_main_window([this] { show_main_window(); });
    build_desktop_notices();
    // Before the receivers that read secrets are made.
    secrets_ = std::make_unique<DesktopSecretStore>(
        ctx_.data_dir, DesktopSecretStore::plugin_beside(ctx_.program_dir),
        [this](const QString& message) { log(message); });
    ctx_.secrets = secrets_.get();
    mail_outbox_ = std::make_unique<MailOutbox>(ctx_);
    build_receivers();
    // The IPv6 address stands between the cycle and the change handling.
    ipv6_ = std::make_unique<Ipv6Watch>(ctx_, *window_, *outcomes_, endpoints_);
    ipv6_->shown_changed = [this] { window_->show_ipv6_state(); };
    ipv6_->reading_ended = [this](const Ipv6Reading& reading) { receivers_->list().ipv6_reading_ended(reading); };
    acquisition_ = std::make_unique<Acquisition>(ctx_, *window_, *ipv6_, endpoints_);
    connect(acquisition_.get(), &Acquisition::attempt_ended, this,
            [this](const AttemptEnd& attempt) { receivers_->list().attempt_ended(attempt); });
    connect(acquisition_.get(), &Acquisition::cycle_started, ipv6_.get(), &Ipv6Watch::cycle_started);
    connect(acquisition_.get(), &Acquisition::cycle_failed, ipv6_.get(), &Ipv6Watch::cycle_failed);
    connect(acquisition_.get(), &Acquisition::cycle_failed, this, [this] {
        const Acquisition::Failure& failure = acquisition_->last_failure();
        failure_notice_->cycle_failed(failure.service, failure.reason);
    });
    scheduler_ = std::make_unique<Scheduler>(ctx_, *window_, *acquisition_);
    dialogs_ = std::make_unique<SettingsDialogs>(ctx_, platform_, *window_, *scheduler_, [this] { show_main_window(); });
    reachability_ = std::make_unique<RouteReachability>();
    network_recheck_ = std::make_unique<NetworkRecheck>(ctx_, *window_, *acquisition_, *reachability_);
    connect(scheduler_.get(), &Scheduler::switched_on, reachability_.get(), &ReachabilitySource::watch);
    window_->attach_acquisition(*acquisition_);
    window_->set_close_handler([this] { shutdown(EndCause::WindowClosed); });

    dialogs_->set_secret_store(secrets_.get());
    dialogs_->set_mail_outbox(mail_outbox_.get());
    dialogs_->set_after_extended_save([this] {
        apply_ddns_settings();
        ipv6_->settings_saved();
    });
    dialogs_->set_ddns_updater([this] { return ddns_.get(); });
    dialogs_->set_after_secret_stored([this](const QString& key, bool kept) {
        // A new password or token for an entry.
        const QString section = key.section(u'/', 0, 0);
        if (kept && ddns_config::is_entry_section(section)) lift_ddns_stop(section);
    });
    build_history();
}

// Nothing of D-Bus is touched before the first notification goes out.
void AdrioApp::build_desktop_notices() {
    notifier_ = std::make_unique<DbusNotifier>(
        DbusNotifier::Identity{program_version::kProductName, QStringLiteral("adrio"), QStringLiteral(ADRIO_APP_ID)});
    NoticeLinks links;
    links.log = [this](const QString& message) { log(message); };
    // The address of the notification, in the copy form chosen when the user asks for it.
    links.copy = [this](const QString& address) {
        // When the template yields no text for this address, the bare address is copied instead.
        platform_.set_clipboard_text(copy_text_for_template(window_->template_text(), address).value_or(address));
        log(QStringLiteral("IPアドレスをクリップボードにコピーしました..."));
    };
    // As the tray icon brings the window back from the tray, and the notice otherwise.
    links.show_main_window = [this] {
        // The mode is read when the user asks, not when the link is made, so a setting changed in
        // between counts.
        if (ctx_.settings.tray_mode == 1)
            window_->tray().leave_tray();
        else
            show_main_window();
    };
    notice_dispatch_ = std::make_unique<NoticeDispatch>(ctx_, *notice_, *notifier_, links);
    failure_notice_ = std::make_unique<FailureNotice>(ctx_, *notifier_, links);
}

void AdrioApp::build_history() {
    history_ = std::make_unique<HistoryRecorder>(
        ctx_.data_dir, [this](const QString& message) { log(message); });
    history_->apply(ctx_.extended.history);
    connect(window_->menu().menu_history, &QAction::triggered, this, [this] { open_history_window(); });
    connect(window_->tray_icon().tray_history(), &QAction::triggered, this, [this] { open_history_window(); });
}

ModelessDialog* AdrioApp::open_history_window() {
    return open_once(history_window_, [this] {
        HistoryWindow::Links links;
        links.applied = [this](const HistoryExtras& settings) { history_->apply(settings); };
        auto* window = new HistoryWindow(ctx_, platform_, std::move(links));
        connect(history_.get(), &HistoryRecorder::row_done, window, &HistoryWindow::refresh);
        return window;
    });
}

ModelessDialog* AdrioApp::history_window() const { return if_open(history_window_); }

// Runs before build(), when there is no window to log into, so the problems are kept until
// log_start_up_problems().
void AdrioApp::load_extended_settings() {
    extended_settings_file::Loaded loaded = extended_settings_file::load(ctx_.data_dir);
    ctx_.extended = loaded.settings;
    start_up_problems_ = std::move(loaded.problems);
}

// After the first cycle has begun the log anew, so that the lines stay visible.
void AdrioApp::log_start_up_problems() {
    for (const QString& problem : std::as_const(start_up_problems_)) log(problem);
    start_up_problems_.clear();
}

// The receivers of the acquisitions (app/receivers.cpp) and the change handling that tells them.
// With no dynamic DNS entry or change command configured, nothing of them is made until the
// extended settings add one.
void AdrioApp::build_receivers() {
    const DdnsConfig config = ddns_wiring::config_of(ctx_.extended.ddns);
    const ReceiverLog log_line = [this](const QString& message) { log(message); };
    receivers_ = std::make_unique<Receivers>(Receivers::Sources{
        ctx_,
        *notice_dispatch_,
        log_line,
        [this](const AddressChange* change) {
            if (change)
                send_change_mail(*mail_outbox_, *window_, platform_, *change);
            else
                ::send_notice_mail(*mail_outbox_, *window_, platform_);
        },
        [this] { return ddns_.get(); },
        config.problems,
        [this] { return change_command_.get(); },
        [this] { return history_.get(); },
    });
    ChangeHandler::Links links;
    links.log = log_line;
    links.copy_text = [this] { return window_->ip_cap_text(); };
    links.failure_mail = [this] { receivers_->mail().send_failure_mail(); };
    outcomes_ = std::make_unique<ChangeHandler>(ctx_, platform_, receivers_->list(), std::move(links));
    apply_ddns_config(config);
}

// Serves both start-up and later saves. The two parts are made when first needed and then kept:
// removing the last entry hands the updater an empty list, and an emptied command stays in place
// but is passed over by the isEmpty() test in the receiver.
void AdrioApp::apply_ddns_config(const DdnsConfig& config) {
    if (!config.entries.isEmpty() && !ddns_) {
        ddns_ = std::make_unique<DdnsUpdater>(ctx_.clock, ctx_.data_dir, ctx_.secrets, ddns_endpoints_);
        ddns_->set_log([this](const QString& message) { log(message); });
    }
    // After set_log(), so that whatever taking over the entries has to say can reach the log.
    if (ddns_) ddns_->set_entries(config.entries);
    if (!config.command.isEmpty() && !change_command_) {
        change_command_ = std::make_unique<ChangeCommand>(ctx_.clock, ctx_.data_dir, config.command);
        change_command_->set_log([this](const QString& message) { log(message); });
    }
    if (change_command_) change_command_->set_command(config.command);
}

// The entries the extended settings saved take effect at once: a new or changed entry that is
// due is sent the present address.
void AdrioApp::apply_ddns_settings() {
    apply_ddns_config(ddns_wiring::config_of(ctx_.extended.ddns));
    // Goes to the updater alone. Saving settings is no change of address, so the change command is
    // not run.
    if (ddns_) ddns_->address_acquired(present_ddns_addresses(ctx_));
}

// A new password or token: an entry refused for its settings may be tried again.
void AdrioApp::lift_ddns_stop(const QString& section) {
    // The updater's own store, which keeps what it recorded in memory too.
    DdnsStateStore own_store(ctx_.data_dir);
    DdnsStateStore& store = ddns_ ? ddns_->store() : own_store;
    for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
        const QString record = ddns_state::record_of(section, family);
        if (store.entry(record).stopped_for.isEmpty()) continue;
        const QString error = store.update_entry(record, [](DdnsEntryState& state) { state.stopped_for.clear(); });
        if (!error.isEmpty()) log(QStringLiteral("[%1] 更新の記録を保存出来ませんでした．．．%2").arg(section, error));
    }
}

// Needs the window, so nothing may call it before build() has made one. Earlier messages go to
// standard error or are kept for later.
void AdrioApp::log(const QString& message) { window_->append_log(text_format::log_line(ctx_.now(), message)); }

// The same for every window that brings the main window back, a minimised one included.
void AdrioApp::show_main_window() { window_->tray().show_window(); }

// Gives false in one case, when another instance holds the lock. Nothing has been built then, and
// window_ stays null, which shutdown() and the signal handler test for.
bool AdrioApp::start() {
    // Comes first, as the lock, the settings and the records all belong to this folder. Two copies
    // of the program with different data folders do not exclude each other through this lock.
    ctx_.data_dir = data_folder::choose(ctx_.program_dir);
    instance_ = std::make_unique<SingleInstance>(ctx_.data_dir);
    switch (instance_->acquire()) {
        case SingleInstance::Result::Acquired: break;
        case SingleInstance::Result::HeldByAnother:
            platform_.message_box(nullptr, Platform::Icon::Information, program_version::kProductName,
                                  QStringLiteral("二重起動は出来ません。"), Platform::Buttons::Ok);
            return false;
        // Without a lock file the program runs unguarded instead of refusing to start. The note
        // goes to standard error because there is no window yet.
        case SingleInstance::Result::Unavailable:
            std::fprintf(stderr, "adrio: %s\n",
                         qUtf8Printable(QStringLiteral("%1 を作れないため、二重起動を確かめずに起動します。")
                                            .arg(QDir::toNativeSeparators(instance_->lock_path()))));
            break;
    }

    // Before build(), which reads the dynamic DNS and history settings from ctx_.extended.
    load_extended_settings();
    build();
    MainWindow& window = *window_;
    window.set_caption(QStringLiteral("IPアドレス取得中 - アドリオ"));
    window.draw_etched_line(0, 0, 6360);
    window.draw_etched_line(0, 1800, 7440);

    // Provisional state until the settings or the defaults replace it.
    window.set_template_text(kTemplateIpAddress);
    window.set_service_text(kServiceUgtop);
    window.move_to_twips(kDefaultLeftTwips, kDefaultTopTwips);
    window.set_layout(MainWindow::Layout::Simple);

    // When the load gives false, start-up takes the defaults, shows the window itself and begins
    // at once; there is no start delay on this path.
    if (!settings_file::load_settings(ctx_.data_dir, ctx_.settings, ctx_.state)) {
        apply_default_settings();
        ipv6_->load();
        window.show();
        acquisition_->start_first_acquisition();
        log_start_up_problems();
        return true;
    }

    apply_loaded_settings();
    ipv6_->load();
    // Both flags have to be set before the first acquisition begins further down, or it would run
    // without them.
    if (ctx_.settings.st_kyousei == 1) ctx_.state.force_detect_pending = 1;
    if (ctx_.settings.st_ip_copy == 1) ctx_.state.copy_on_start_pending = 1;
    // Follows the set_service_text() call in apply_loaded_settings(), as it also does in
    // apply_default_settings(). It takes no argument, so the text has to be in place first.
    acquisition_->select_service();
    window.tray().place_at_start_up();
    window.apply_always_on_top();
    window.show_layout(ctx_.settings.screen_mode == 2 ? MainWindow::Layout::Detailed : MainWindow::Layout::Simple);

    if (ctx_.settings.start_delay != 0)
        start_after_delay();
    else
        acquisition_->start_first_acquisition();
    log_start_up_problems();
    return true;
}

void AdrioApp::apply_loaded_settings() {
    MainWindow& window = *window_;
    const Settings& s = ctx_.settings;
    window.move_to_twips(s.window_left, s.window_top);
    window.set_template_text(s.copy_template);
    window.set_service_text(s.service_name);
    window.set_interval_text(s.poll_interval);
    window.set_output_file_text(s.output_file);
    // Enabling the scheduler also starts the route watch, through switched_on(). With the setting
    // off, the kernel's routes are not listened to.
    if (s.auto_reload != 0) {
        scheduler_->set_enabled(true);
        window.set_reload_checked(true);
    }
    if (s.file_output == 1) window.set_file_output_checked(true);
}

void AdrioApp::apply_default_settings() {
    // The record is still in its program-start state: a failed load changes nothing.
    ctx_.settings = Settings::defaults();
    MainWindow& window = *window_;
    window.move_to_twips(kDefaultLeftTwips, kDefaultTopTwips);
    window.set_layout(MainWindow::Layout::Simple);
    window.set_topmost_checked(false);
    window.set_template_text(ctx_.settings.copy_template);
    window.set_service_text(ctx_.settings.service_name);
    window.set_interval_text(ctx_.settings.poll_interval);
    acquisition_->select_service();
    window.set_output_file_text(ctx_.settings.output_file);
    // Stopping a timer that is not running does nothing, so this is harmless at start-up. start()
    // begins the first acquisition after this function returns, so the stop below cannot cut it
    // off.
    scheduler_->set_enabled(false);
    acquisition_->stop_and_close();
    window.set_file_output_checked(false);
}

// The start delay has no timer of its own: it borrows the countdown to the next re-acquisition,
// whose restart then serves as the first acquisition.
void AdrioApp::start_after_delay() {
    MainWindow& window = *window_;
    window.set_reload_checked(true);
    // If the loaded settings had already switched the scheduler on, this returns early and emits
    // no second signal. The timer cannot tick before control is back in the event loop, so
    // reload_elapsed may be set at the end.
    scheduler_->set_enabled(true);
    window.replace_log(text_format::log_line(ctx_.now(), QStringLiteral("ディレイタイマーが有効です...")));
    window.set_ip_cap_look(false, 10);
    window.set_ip_cap_text(QStringLiteral("取得準備中... [ディレイタイマー作動中]"));
    window.set_caption(QStringLiteral("取得準備中 - アドリオ"));
    // The countdown in use is the automatic re-acquisition, so the setting has to say that it is
    // on. save_and_release() later hands this value over to be saved.
    ctx_.settings.auto_reload = 1;
    if (ctx_.settings.tray_mode == 1)
        window.refresh_tray_icon(QStringLiteral("アドリオ - 取得準備中"), QStringLiteral("[取得準備中]"));
    // Starts the count so that the delay is what remains of the scheduler's 1800 seconds: a delay
    // of 60 gives 1740, and 60 counted seconds later the cycle starts. A delay above 1800 gives a
    // negative count, such as -1800 for 3600, and simply takes longer. The 1800 has to match
    // kPeriodSeconds in the scheduler.
    ctx_.reload_elapsed = static_cast<std::int16_t>(1800 - ctx_.settings.start_delay);
}

void AdrioApp::install_system_shutdown_hooks() {
    if (!signals_) {
        signals_ = new UnixSignals(this);
        connect(signals_, &UnixSignals::termination_requested, this, [this] {
            // Without a window nothing was started: the refused instance leaves its box unanswered.
            if (!window_)
                QCoreApplication::exit(1);
            else
                shutdown(EndCause::Signal);
        });
    }
    // Null when the program runs on a plain QCoreApplication, which has no session to follow.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (gui) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { shutdown(EndCause::SessionEnd); });
    }
    // Catches the ends that came by no other way. After an ordinary shutdown() this call finds
    // ended_ set and returns.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { shutdown(EndCause::SessionEnd); });
}

QString AdrioApp::save_and_release() {
    // The recheck goes first, so that a change of the network cannot set off a new acquisition
    // while the rest is being stopped.
    network_recheck_.reset();
    acquisition_->stop_and_close();
    scheduler_->set_enabled(false);
    window_->delete_tray_icon();
    // Has to come before the save, which would otherwise write the old position.
    window_->store_position_in_settings();
    const QString error = settings_file::save_settings(ctx_.data_dir, ctx_.settings, ctx_.state);
    // Done after the save but whatever its result. A file that is not there makes remove() return
    // false, which does not matter here.
    QFile::remove(QDir(ctx_.data_dir).filePath(upload_scripts::kFtpScriptName));
    return error;
}

void AdrioApp::shutdown(EndCause cause) {
    if (ended_ || !window_) return;
    // Set before the work begins: a second request, such as a signal while the message box below
    // is open, then returns at once instead of saving again.
    ended_ = true;
    const QString error = save_and_release();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "adrio: %s: %s\n", qUtf8Printable(QStringLiteral("設定ファイルを保存出来ませんでした")),
                     qUtf8Printable(error));
        // A box just for the user who closed the window. On a signal or at the end of the session
        // nobody may be there to answer, and waiting would hold up the end.
        if (cause == EndCause::WindowClosed)
            platform_.message_box(window_.get(), Platform::Icon::Warning, program_version::kProductName,
                                  QStringLiteral("設定ファイルを保存出来ませんでした。\r") + error,
                                  Platform::Buttons::Ok);
    }
    // After the save, so that an instance started now finds the settings already written.
    instance_->release();
    dialogs_->discard_all();
    if (history_window_) {
        history_window_->hide();
        // Deleted later, as this may run inside a handler. If the destructor comes first, it
        // deletes the window itself.
        history_window_->deleteLater();
    }
    window_->hide();
    // Comes last, when the windows are hidden and the lock is free. The value is 1 when the
    // settings could not be saved, and 0 otherwise.
    Q_EMIT finished(error.isEmpty() ? 0 : 1);
}
