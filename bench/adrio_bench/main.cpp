// The program as it ships, pointed at a checker stand-in on 127.0.0.1, for the benchmarks.
// Not installed: the shipped program takes no endpoint from its command line.
//
//   adrio-bench --write-settings [--interval MS] [--auto-reload] [--smtp HOST:PORT]
//       writes settings files into the program's own folder and exits: UGTOP at the interval,
//       the output file ip.txt on, a previous address that the stand-in's differs from, and
//       with --smtp the change mail on;
//   adrio-bench --port PORT [--soak WARMUP,CYCLES] [--heartbeat] [--quit-after MS]
//       runs the program with both services at 127.0.0.1:PORT.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

#include "app/adrio_app.h"
#include "app/program.h"
#include "core/settings_file.h"
#include "heartbeat.h"
#include "soak_driver.h"

namespace {

int write_settings(const QCommandLineParser& options) {
    Settings settings = Settings::defaults();
    settings.service_name = kServiceUgtop;
    settings.poll_interval = options.value(QStringLiteral("interval"));
    settings.file_output = 1;
    settings.output_file = QStringLiteral("ip.txt");
    settings.auto_reload = options.isSet(QStringLiteral("auto-reload")) ? 1 : 0;
    if (options.isSet(QStringLiteral("smtp"))) {
        settings.auto_reload = 1;
        settings.on_mail = 1;
        settings.mail_smtp = options.value(QStringLiteral("smtp"));
        settings.mail_from = QStringLiteral("bench@example.jp");
        settings.mail_to = QStringLiteral("user@example.jp");
    }
    SharedState state;
    state.current_ip = QStringLiteral("198.51.100.17");
    const QString error = settings_file::save_settings(QCoreApplication::applicationDirPath(), settings, state);
    if (error.isEmpty()) return 0;
    std::fprintf(stderr, "adrio-bench: %s\n", qUtf8Printable(error));
    return 1;
}

void add_options(QCommandLineParser& options) {
    options.addOptions({
        {QStringLiteral("write-settings"), QStringLiteral("Write settings files and exit.")},
        {QStringLiteral("interval"), QStringLiteral("Interval in ms."), QStringLiteral("ms"), QStringLiteral("100")},
        {QStringLiteral("auto-reload"), QStringLiteral("Automatic re-acquisition on.")},
        {QStringLiteral("smtp"), QStringLiteral("Mail the change through this server."), QStringLiteral("host:port")},
        {QStringLiteral("port"), QStringLiteral("Port of the checker stand-in."), QStringLiteral("port")},
        {QStringLiteral("soak"), QStringLiteral("Cycles back to back."), QStringLiteral("warmup,cycles")},
        {QStringLiteral("heartbeat"), QStringLiteral("Report blocks of the user-interface thread.")},
        {QStringLiteral("quit-after"), QStringLiteral("End through the program's shutdown after this time (for heaptrack)."),
         QStringLiteral("ms")},
    });
}

bool writes_settings(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--write-settings") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCommandLineParser options;
    add_options(options);
    if (writes_settings(argc, argv)) {
        // Needs no display.
        QCoreApplication core(argc, argv);
        options.process(core);
        return write_settings(options);
    }
    QApplication application(argc, argv);
    options.process(application);

    ServiceEndpoints endpoints;
    endpoints.ugtop_host = QStringLiteral("127.0.0.1");
    endpoints.shindan_host = QStringLiteral("127.0.0.1");
    endpoints.port = static_cast<quint16>(options.value(QStringLiteral("port")).toUInt());
    return run_program(application, endpoints, [&options](AdrioApp& app) {
        if (options.isSet(QStringLiteral("heartbeat"))) new Heartbeat(&app);
        const QStringList soak = options.value(QStringLiteral("soak")).split(QLatin1Char(','));
        if (soak.size() == 2) new SoakDriver(app, soak[0].toInt(), soak[1].toInt(), &app);
        if (options.isSet(QStringLiteral("quit-after")))
            QTimer::singleShot(options.value(QStringLiteral("quit-after")).toInt(), &app,
                               [&app] { app.shutdown(AdrioApp::EndCause::Signal); });
    });
}
