#include "support/running_app.h"

#include "core/settings_file.h"

RunningApp::RunningApp() {
    if (!checker.listen()) qFatal("checker server did not listen");
    checker_port = checker.port();
    checker.set_mode(CheckerServer::Mode::Silent);
    settings.service_name = QStringLiteral("UGTOP");
    settings.poll_interval = QStringLiteral("100");
}

void RunningApp::start() {
    if (!settings_file::save_settings(dir.path(), settings, state).isEmpty()) qFatal("settings not written");
    ServiceEndpoints endpoints;
    endpoints.ugtop_host = endpoints.shindan_host = QStringLiteral("127.0.0.1");
    endpoints.port = checker_port;
    app = std::make_unique<AdrioApp>(dir.path(), platform, clock, endpoints);
    if (!app->start()) qFatal("the program did not start");
}

Settings RunningApp::saved_settings() const {
    Settings s;
    SharedState st;
    settings_file::load_settings(dir.path(), s, st);
    return s;
}

SharedState RunningApp::saved_state() const {
    Settings s;
    SharedState st;
    settings_file::load_settings(dir.path(), s, st);
    return st;
}

QString checker_page_with(const QString& address) {
    return CheckerServer::page_with_marker_at(150, QStringLiteral("IP =  ") + address + QStringLiteral("</b>\n</html>"));
}
