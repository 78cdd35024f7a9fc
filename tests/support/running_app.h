#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "app/adrio_app.h"
#include "core/clock.h"
#include "core/settings.h"
#include "support/checker_server.h"
#include "support/controls.h"
#include "support/test_platform.h"

class MainWindow;
class SettingsDialogs;

// The whole program on a folder of its own, asking a checker page on 127.0.0.1 for both
// services, with a clock that stands still and a recording platform. The settings are
// written into the folder when start() is called; the checker stays silent unless told.
struct RunningApp {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    TestPlatform platform;
    CheckerServer checker;
    quint16 checker_port = 0;  // kept for the program when the checker is closed to refuse it
    Settings settings = Settings::defaults();
    SharedState state;
    std::unique_ptr<AdrioApp> app;

    RunningApp();
    void start();

    AppContext& ctx() { return app->context(); }
    MainWindow& window() { return app->window(); }
    SettingsDialogs& dialogs() { return app->dialogs(); }
    // What the program left in its folder at exit.
    Settings saved_settings() const;
    SharedState saved_state() const;
};

// A UGTOP page that names the address.
QString checker_page_with(const QString& address);
