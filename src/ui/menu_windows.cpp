/*
 * Two kinds of menu target are served here. Windows go through open_once, which fills a QPointer
 * slot that empties itself when its window is deleted. Pages and documents are handed to
 * shell_open with the main window as parent widget. The start-up entry's program and folder are
 * only stored here and read when a startup dialog is built.
 */
#include "ui/menu_windows.h"

#include <QCoreApplication>
#include <QDir>

#include "core/app_context.h"
#include "core/program_version.h"
#include "platform/autostart_entry.h"
#include "ui/help_actions.h"
#include "ui/modeless.h"
#include "ui/startup_dialog.h"
#include "ui/version_checker.h"

MenuWindows::MenuWindows(AppContext& ctx, Platform& platform, QWidget& main_window,
                         std::function<void()> show_main_window)
    : ctx_(ctx),
      platform_(platform),
      main_window_(main_window),
      show_main_window_(std::move(show_main_window)),
      // The command line beside the window's program, as the menu entry starts it.
      autostart_program_(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(program_version::kCommandFileName))),
      autostart_config_dir_(AutostartEntry::default_config_dir()) {}

// Deleting sends no close event, and an empty slot yields null, which delete accepts.
MenuWindows::~MenuWindows() {
    delete start_set_.data();
    delete verchk_.data();
}

void MenuWindows::open_startup_settings() {
    open_once(start_set_, [this] {
        // The entry is built from the paths held at this moment, so set_autostart affects the next
        // dialog built and leaves an open one as it is.
        return new StartupDialog(ctx_, platform_, AutostartEntry(autostart_program_, autostart_config_dir_),
                                 show_main_window_);
    });
}

void MenuWindows::open_version_checker() {
    open_once(verchk_, [this] { return new VersionChecker(platform_, site_, show_main_window_); });
}

void MenuWindows::open_readme() { open_program_document(kReadme); }

void MenuWindows::open_howto() { open_program_document(kHowto); }

void MenuWindows::open_home_page() { shell_open(platform_, &main_window_, site_.home_page()); }

void MenuWindows::about() { show_about(platform_, &main_window_); }

StartupDialog* MenuWindows::startup_dialog() const { return if_open(start_set_); }

VersionChecker* MenuWindows::version_checker() const { return if_open(verchk_); }

void MenuWindows::set_autostart(QString program_path, QString config_dir) {
    autostart_program_ = std::move(program_path);
    autostart_config_dir_ = std::move(config_dir);
}

void MenuWindows::open_program_document(const QString& name) {
    // With program_dir "/opt/app", "readme.htm" becomes "/opt/app/readme.htm"; the working
    // directory matters only if program_dir is relative.
    shell_open(platform_, &main_window_, QDir(ctx_.program_dir).absoluteFilePath(name));
}
