#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "net/version_site.h"

struct AppContext;
class Platform;
class QWidget;
class StartupDialog;
class VersionChecker;

// What the menus lead to beyond the main window itself: the startup dialog, the version
// check window, the two help documents, the home page and the About box. Each window
// exists at most once; whatever is still open goes with the main window.
class MenuWindows final {
public:
    static inline const QString kReadme = QStringLiteral("readme.htm");
    static inline const QString kHowto = QStringLiteral("howto.htm");

    MenuWindows(AppContext& ctx, Platform& platform, QWidget& main_window, std::function<void()> show_main_window);
    ~MenuWindows();
    MenuWindows(const MenuWindows&) = delete;
    MenuWindows& operator=(const MenuWindows&) = delete;

    void open_startup_settings();  // start_set_sub
    void open_version_checker();   // sub_verchk
    void open_readme();            // menu_readme
    void open_howto();             // menu_faq
    void open_home_page();         // menu_web
    void about();                  // menu_about, tray_ver

    // The open windows; nothing once closed or closing.
    StartupDialog* startup_dialog() const;
    VersionChecker* version_checker() const;

    // Where the version check and the home page go; the built-in site unless a test says.
    void set_site(VersionSite site) { site_ = std::move(site); }
    // The program the log-on entry starts, and the folder that holds the autostart folder.
    void set_autostart(QString program_path, QString config_dir);

private:
    void open_program_document(const QString& name);

    AppContext& ctx_;
    Platform& platform_;
    QWidget& main_window_;
    std::function<void()> show_main_window_;
    VersionSite site_;
    QString autostart_program_;
    QString autostart_config_dir_;
    QPointer<StartupDialog> start_set_;
    QPointer<VersionChecker> verchk_;
};
