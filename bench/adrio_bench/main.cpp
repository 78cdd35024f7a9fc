// The program as it ships, pointed at a checker stand-in on 127.0.0.1, for the benchmarks.
// Not installed: the shipped program takes no endpoint from its command line.
//
//   adrio-bench --write-settings [--interval MS] [--auto-reload] [--smtp HOST:PORT]
//       writes settings files into the program's own folder and exits: UGTOP at the interval,
//       the output file ip.txt on, a previous address that the stand-in's differs from, and
//       with --smtp the change mail on;
//       with --history-off the address history off in adrio.conf; with --configured as a user
//       who has set everything up: the change mail with SMTP AUTH, the page by SFTP with a key
//       file, a DDNS entry that has been sent the stand-in's address, and that address as the
//       previous one, so that the start finds no change and the program is idle after it;
//   adrio-bench --port PORT [--soak WARMUP,CYCLES] [--heartbeat] [--quit-after MS] [--history-rows N]
//       runs the program with both services at 127.0.0.1:PORT; --history-rows hands N rows to
//       the history on the window's thread after the first address and prints
//       "history_rows MAX_US MEDIAN_US", the time each took there; --history-window opens the
//       history window after the first row and prints "history_window OPEN_MS ALL_MS": the time
//       to the window painted with its plot and table's first page, and to the period 全部
//       painted after it.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QTableView>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <cstdio>

#include "app/adrio_app.h"
#include "app/program.h"
#include "core/extended_settings_file.h"
#include "ddns/ddns_entry.h"
#include "ddns/ddns_state.h"
#include "core/settings_file.h"
#include "history/history_recorder.h"
#include "ui/modeless_dialog.h"
#include "heartbeat.h"
#include "soak_driver.h"

namespace {

// The stand-in's address, as bench.py's checker page gives it.
constexpr const char* kStandInAddress = "192.0.2.7";

bool write_file(const QString& name, const QByteArray& text) {
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
           file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Mail with SMTP AUTH, the page by SFTP with a key file, a DDNS entry that was sent the
// stand-in's address. Nothing listens at the servers: nothing is due while the address stays.
QString write_configured(Settings& settings) {
    const QString folder = QCoreApplication::applicationDirPath();
    settings.on_mail = 1;
    settings.mail_smtp = QStringLiteral("127.0.0.1:9");
    settings.mail_from = QStringLiteral("bench@example.jp");
    settings.mail_to = QStringLiteral("user@example.jp");
    settings.on_web = 1;
    settings.ftp_ip = QStringLiteral("127.0.0.1");
    settings.ftp_id = QStringLiteral("bench");
    settings.ftp_dir = QStringLiteral("public_html");
    settings.ftp_file = QStringLiteral("ip.html");
    if (!write_file(QStringLiteral("id_ed25519"), "not a key: never read while nothing changes\n") ||
        !write_file(extended_settings_file::kFileName,
                    "[mail]\nsecurity = starttls\nuser = bench@example.jp\n"
                    "[upload]\nprotocol = sftp\nport = 9\nkey_file = " + QFile::encodeName(folder) + "/id_ed25519\n"
                    "[ddns.1]\nprovider = url\nname = bench\nurl = http://127.0.0.1:9/update?host={HOST}&ip={IP}\n"
                    "hosts = home.example.jp\n") ||
        !write_file(QStringLiteral("adrio.secrets"), "[mail]\npassword = bench\n[upload]\nkey_passphrase = bench\n"))
        return QStringLiteral("cannot write the configured settings");
    const DdnsConfig ddns = ddns_config::parse(ddns_config::sections_of(extended_settings_file::load(folder).settings.ddns));
    if (ddns.entries.size() != 1) return QStringLiteral("the DDNS entry is not usable");
    const DdnsEntry& entry = ddns.entries.first();
    DdnsStateStore store(folder);
    return store.update_entry(entry.section, [&entry](DdnsEntryState& state) {
        state.sent_ip = QString::fromLatin1(kStandInAddress);
        state.sent_at = QDateTime::currentDateTimeUtc();
        state.sent_for = entry.fingerprint();
        state.result_at = state.sent_at;
        state.result = QStringLiteral("good");
        state.result_kind = QStringLiteral("updated");
    });
}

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
    if (options.isSet(QStringLiteral("history-off"))) {
        QFile conf(QDir(QCoreApplication::applicationDirPath()).filePath(extended_settings_file::kFileName));
        if (!conf.open(QIODevice::WriteOnly) || conf.write("[history]\nenabled = 0\n") < 0) return 1;
    }
    SharedState state;
    state.current_ip = QStringLiteral("198.51.100.17");
    if (options.isSet(QStringLiteral("configured"))) {
        state.current_ip = QString::fromLatin1(kStandInAddress);
        if (const QString error = write_configured(settings); !error.isEmpty()) {
            std::fprintf(stderr, "adrio-bench: %s\n", qUtf8Printable(error));
            return 1;
        }
    }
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
        {QStringLiteral("history-off"), QStringLiteral("The address history off.")},
        {QStringLiteral("configured"), QStringLiteral("Mail AUTH, SFTP and a DDNS entry set up; no change at the start.")},
        {QStringLiteral("history-window"), QStringLiteral("Time the history window's opening after the first row.")},
        {QStringLiteral("history-rows"), QStringLiteral("Time N history rows on the window's thread."), QStringLiteral("n")},
        {QStringLiteral("quit-after"), QStringLiteral("End through the program's shutdown after this time (for heaptrack)."),
         QStringLiteral("ms")},
    });
}

bool writes_settings(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--write-settings") == 0) return true;
    return false;
}

// What handing a row to the history costs the window's thread, once the first row has
// started its writer.
void time_history_rows(AdrioApp& app, int count) {
    std::vector<qint64> us;
    HistoryRow row;
    row.service = kServiceUgtop;
    row.address = QStringLiteral("198.51.100.17");
    for (int i = 0; i < count; ++i) {
        row.set_time(QDateTime::currentDateTime());
        QElapsedTimer timer;
        timer.start();
        app.history().record(row);
        us.push_back(timer.nsecsElapsed() / 1000);
    }
    std::sort(us.begin(), us.end());
    std::printf("history_rows %lld %lld\n", static_cast<long long>(us.back()), static_cast<long long>(us[us.size() / 2]));
    std::fflush(stdout);
}

// Calls `painted` once the plot and the table have both been painted since `begin()`.
class PaintWatch final : public QObject {
public:
    PaintWatch(QWidget* plot, QWidget* table, std::function<void()> painted, QObject* parent)
        : QObject(parent), plot_(plot), table_(table), painted_(std::move(painted)) {
        plot_->installEventFilter(this);
        table_->installEventFilter(this);
    }
    void begin() {
        plot_seen_ = table_seen_ = false;
        waiting_ = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (waiting_ && event->type() == QEvent::Paint) {
            (watched == plot_ ? plot_seen_ : table_seen_) = true;
            if (plot_seen_ && table_seen_) {
                waiting_ = false;
                // Once this paint has ended.
                QMetaObject::invokeMethod(this, painted_, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QWidget* plot_;
    QWidget* table_;
    std::function<void()> painted_;
    bool waiting_ = false;
    bool plot_seen_ = false;
    bool table_seen_ = false;
};

// Opens the history window and times it to the first paint of its plot and table, then the
// period 全部 the same way, and prints both.
void time_history_window(AdrioApp& app) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    ModelessDialog* window = app.open_history_window();
    if (window == nullptr) {
        std::printf("history_window none\n");
        std::fflush(stdout);
        return;
    }
    auto open_ms = std::make_shared<qint64>(-1);
    auto watch = std::make_shared<PaintWatch*>(nullptr);
    // By name: the window's classes lie in its module.
    auto* plot = window->findChild<QWidget*>(QStringLiteral("plot"));
    auto* table = window->findChild<QTableView*>(QStringLiteral("table"));
    *watch = new PaintWatch(plot, table->viewport(), [=] {
        if (*open_ms < 0) {
            *open_ms = timer->elapsed();
            timer->start();
            (*watch)->begin();
            window->findChild<QAbstractButton*>(QStringLiteral("period_all"))->click();
            return;
        }
        std::printf("history_window %lld %lld\n", static_cast<long long>(*open_ms), static_cast<long long>(timer->elapsed()));
        std::fflush(stdout);
    }, window);
    (*watch)->begin();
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
        if (options.isSet(QStringLiteral("history-rows"))) {
            const int count = std::max(1, options.value(QStringLiteral("history-rows")).toInt());
            QObject::connect(&app.history(), &HistoryRecorder::row_done, &app,
                             [&app, count, once = std::make_shared<bool>(false)] {
                                 if (*once) return;
                                 *once = true;
                                 time_history_rows(app, count);
                             });
        }
        if (options.isSet(QStringLiteral("history-window")))
            QObject::connect(&app.history(), &HistoryRecorder::row_done, &app,
                             [&app, once = std::make_shared<bool>(false)] {
                                 if (*once) return;
                                 *once = true;
                                 time_history_window(app);
                             });
        if (options.isSet(QStringLiteral("quit-after")))
            QTimer::singleShot(options.value(QStringLiteral("quit-after")).toInt(), &app,
                               [&app] { app.shutdown(AdrioApp::EndCause::Signal); });
    });
}
