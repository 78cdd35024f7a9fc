#pragma once

#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/adrio_app.h"
#include "core/clock.h"
#include "core/settings.h"
#include "support/checker_server.h"
#include "support/controls.h"
#include "support/test_platform.h"

class MainWindow;
class SettingsDialogs;

// The whole program on a folder of its own (a temporary one unless one is given), asking a
// checker page on 127.0.0.1 for both services, with a clock that stands still and a recording
// platform. The checker stays silent unless told.
struct RunningApp {
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    TestPlatform platform;
    CheckerServer checker;
    quint16 checker_port = 0;  // kept for the program when the checker is closed to refuse it
    // Written into the folder by start(); UGTOP, with an interval of 100.
    Settings settings = Settings::defaults();
    SharedState state;
    DdnsEndpoints ddns_endpoints;  // handed to the program before it starts
    std::unique_ptr<AdrioApp> app;
    std::unique_ptr<QSignalSpy> finished;  // of the program last started

    explicit RunningApp(const QString& folder = QString());

    // Writes `settings` and `state`, then starts the program; false when it refused to start.
    [[nodiscard]] bool start();
    // Starts the program on what its folder holds, writing nothing first.
    [[nodiscard]] bool start_from_folder();

    QString folder() const { return folder_; }
    QString path(const QString& name) const;
    ServiceEndpoints endpoints() const;
    AppContext& ctx() { return app->context(); }
    MainWindow& window() { return app->window(); }
    SettingsDialogs& dialogs() { return app->dialogs(); }
    // The main window's control of that name.
    template <typename W>
    W* child(const char* name) { return control<W>(window_widget(), name); }

    // What the folder holds now, read as the next start would read it.
    struct Saved {
        Settings settings;
        SharedState state;
        bool loaded = false;
    };
    Saved reload() const;
    Settings saved_settings() const { return reload().settings; }
    SharedState saved_state() const { return reload().state; }
    // Every name in the folder, hidden ones too, sorted.
    QStringList entries() const;

private:
    QWidget* window_widget();

    std::optional<QTemporaryDir> own_dir_;
    QString folder_;
};

// A UGTOP page that names the address.
QString checker_page_with(const QString& address);
