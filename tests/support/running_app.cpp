/*
 * Runs an AdrioApp inside the test process, on a folder of the test's or a temporary one, with a
 * local checker server in place of the real services. start() first saves `settings` and `state`
 * to the folder; start_from_folder() takes the folder as it lies, for tests that prepare its files
 * themselves.
 */
#include "support/running_app.h"

#include <QDir>

#include "core/settings_file.h"
#include "ui/main_window.h"

RunningApp::RunningApp(const QString& folder) {
    if (folder.isEmpty()) {
        own_dir_.emplace();
        folder_ = own_dir_->path();
    } else {
        folder_ = folder;
    }
    if (!checker.listen()) qFatal("checker server did not listen");
    checker_port = checker.port();
    checker.set_mode(CheckerServer::Mode::Silent);
    settings.service_name = QStringLiteral("UGTOP");
    settings.poll_interval = QStringLiteral("100");
}

bool RunningApp::start() {
    return settings_file::save_settings(folder_, settings, state).isEmpty() && start_from_folder();
}

bool RunningApp::start_from_folder() {
    app = std::make_unique<AdrioApp>(folder_, platform, clock, endpoints());
    // The spy is attached before start(), so a finished signal sent during it is recorded too.
    finished = std::make_unique<QSignalSpy>(app.get(), &AdrioApp::finished);
    app->set_ddns_endpoints(ddns_endpoints);
    return app->start();
}

QString RunningApp::path(const QString& name) const { return QDir(folder_).filePath(name); }

ServiceEndpoints RunningApp::endpoints() const {
    ServiceEndpoints endpoints;
    endpoints.ugtop_host = endpoints.shindan_host = QStringLiteral("127.0.0.1");
    // Taken from the field, not from `checker`, so a port put there before the start is the one
    // used.
    endpoints.port = checker_port;
    return endpoints;
}

QWidget* RunningApp::window_widget() { return &window(); }

RunningApp::Saved RunningApp::reload() const {
    Saved saved;
    // Read afresh from the folder, so it shows what was saved, not what the running app holds in
    // memory.
    saved.loaded = settings_file::load_settings(folder_, saved.settings, saved.state);
    return saved;
}

QStringList RunningApp::entries() const {
    return QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString checker_page_with(const QString& address) {
    return CheckerServer::page_with_marker_at(150, QStringLiteral("IP =  ") + address + QStringLiteral("</b>\n</html>"));
}
