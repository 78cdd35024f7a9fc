#include "app/program.h"

#include <QApplication>

#include "app/adrio_app.h"
#include "app/data_folder.h"
#include "app/freed_memory.h"
#include "core/program_version.h"
#include "core/clock.h"
#include "platform/platform.h"
#include "ui/program_style.h"

int run_program(QApplication& application, const ServiceEndpoints& endpoints,
                const std::function<void(AdrioApp&)>& started) {
    freed_memory::give_back_promptly();
    // The program ends through its own shutdown, also while it lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    // The name of its menu entry, so that a desktop shows the entry's name and icon for its windows.
    QGuiApplication::setDesktopFileName(program_version::kAppId);
    QApplication::setStyle(new ProgramStyle);

    DesktopPlatform platform;
    SystemClock clock;
    AdrioApp app(data_folder::program_folder(), platform, clock, endpoints);
    QObject::connect(&app, &AdrioApp::finished, &application, &QCoreApplication::exit, Qt::QueuedConnection);
    // Installed first, so that a signal during start-up waits for the event loop.
    app.install_system_shutdown_hooks();
    if (!app.start()) return 1;
    if (started) started(app);
    return application.exec();
}
