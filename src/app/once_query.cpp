/*
 * Runs one acquisition on a local event loop and turns the way that loop ended into an exit code
 * and text. The IPv4 path gives an Acquisition a context, a view and an outcomes object. Success
 * comes back through handle_change, failure through cycle_failed. The IPv6 path waits for one
 * reading from an Ipv6Reader instead. A single-shot timer bounds both waits, and run_once_query
 * picks the path and prints the result.
 */
#include "app/once_query.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "acquisition/acquisition.h"
#include "acquisition/ipv6_reader.h"
#include "app/data_folder.h"
#include "app/once_view.h"
#include "core/app_context.h"
#include "core/clock.h"
#include "core/extended_settings_file.h"
#include "core/settings_file.h"
#include "core/text_format.h"

namespace {

// The slowest pace of the retries, the longest tick and Timer2 between attempts; the query
// waits one attempt longer than a cycle's attempts can take.
constexpr int kRetryPaceMs = Acquisition::kIntervalMax + Acquisition::kTimer2IntervalMs;

// A success ends the query; nothing of the change handling runs.
class OnceOutcomes final : public AcquisitionOutcomes {
public:
    explicit OnceOutcomes(QEventLoop& loop) : loop_(loop) {}
    // The change itself is ignored: run() takes the address from ctx.state.current_ip after the
    // loop has returned.
    void handle_change(const AddressChange&) override { loop_.exit(0); }
    void send_notice_mail() override {}

private:
    QEventLoop& loop_;
};

// Works on its own copy and rewrites pairs only: "a\r\nb\n" becomes "a\nb\n", and a lone "\r"
// stays.
QString with_unix_line_ends(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

}  // namespace

OnceQuery::OnceQuery(QString program_dir, const Clock& clock, QString service, ServiceEndpoints endpoints)
    : program_dir_(std::move(program_dir)), clock_(clock), service_(std::move(service)),
      endpoints_(std::move(endpoints)) {}

OnceQuery::Outcome OnceQuery::run() {
    AppContext ctx(program_dir_, clock_);
    ctx.data_dir = data_folder::locate(program_dir_);
    if (!settings_file::load_settings(ctx.data_dir, ctx.settings, ctx.state)) ctx.settings = Settings::defaults();
    ctx.settings.tray_mode = 0;
    // Built after the settings are loaded, since the interval and, when no service was named, the
    // service come from them.
    OnceView view(service_.isEmpty() ? ctx.settings.service_name : service_, ctx.settings.poll_interval);

    QEventLoop loop;
    OnceOutcomes outcomes(loop);
    // Declared after the context, view and outcomes it is given, so it is destroyed before them.
    Acquisition acquisition(ctx, view, outcomes, endpoints_);
    acquisition.set_switch_service_after_failure(false);
    QObject::connect(&acquisition, &Acquisition::cycle_failed, &loop, [&loop] { loop.exit(1); });
    // A checker page that takes the request and never answers would hold the query for ever.
    QTimer deadline;
    deadline.setSingleShot(true);
    // With 3 attempts, a limit of 10000 ms and a pace of 5000 ms this would be (3 + 1) * 15000 =
    // 60000 ms.
    deadline.start((Acquisition::kAttemptsPerCycle + 1) * (endpoints_.attempt_time_limit_ms + kRetryPaceMs));
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        view.append_log(text_format::log_line(ctx.now(), QStringLiteral("応答がないため、取得を打ち切りました。")));
        loop.exit(1);
    });

    acquisition.select_service();
    acquisition.start_acquisition();
    Outcome outcome;
    // Returns the code given to exit(): 0 from handle_change, 1 from cycle_failed or the deadline.
    outcome.exit_code = loop.exec();
    acquisition.stop_and_close();
    if (outcome.exit_code == 0)
        outcome.output = ctx.state.current_ip + u'\n';
    else
        outcome.errors = with_unix_line_ends(view.log_text());
    return outcome;
}

Ipv6Once read_ipv6_once(const QString& program_dir, const ServiceEndpoints& endpoints) {
    const extended_settings_file::Loaded loaded = extended_settings_file::load(data_folder::locate(program_dir));
    Ipv6Once once;
    once.problems = loaded.problems;

    QEventLoop loop;
    Ipv6Reader reader(endpoints);
    // Stays empty when the deadline ends the loop, which sets a timeout apart from a reading that
    // arrived without an address.
    std::optional<Ipv6Reading> reading;
    QObject::connect(&reader, &Ipv6Reader::finished, &loop, [&](const Ipv6Reading& read) {
        reading = read;
        loop.exit(0);
    });
    // The service's own time limit ends its attempt first; this one holds whatever happens.
    QTimer deadline;
    deadline.setSingleShot(true);
    // There is one reading and no retry, so a single attempt's limit plus the pace is enough.
    deadline.start(endpoints.attempt_time_limit_ms + kRetryPaceMs);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    reader.start(loaded.settings.ipv6);
    loop.exec();
    // After a timeout the reader may still be at work, so it is cancelled before the result is put
    // together.
    reader.cancel();

    // A cause "X" with origin "Y" gives "X (Y)"; an empty origin adds no brackets.
    if (!reading)
        once.failure = QStringLiteral("応答がないため、取得を打ち切りました。");
    else if (!reading->address)
        once.failure = reading->cause + (reading->origin.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reading->origin));
    else
        once.address = *reading->address;
    return once;
}

// Problems in the settings file go to errors even when an address is found, so errors may hold
// text beside exit code 0. Without an address the exit code keeps its default of 1.
OnceQuery::Outcome query_ipv6_once(const QString& program_dir, const ServiceEndpoints& endpoints) {
    const Ipv6Once once = read_ipv6_once(program_dir, endpoints);
    OnceQuery::Outcome outcome;
    for (const QString& problem : once.problems) outcome.errors += problem + u'\n';
    if (once.address.isEmpty()) {
        outcome.errors += QStringLiteral("IPv6アドレスを取得出来ませんでした: ") + once.failure + u'\n';
    } else {
        outcome.exit_code = 0;
        outcome.output = once.address + u'\n';
    }
    return outcome;
}

int run_once_query(int argc, char** argv, const QString& service, bool ipv6) {
    // Must exist before either query starts its event loop and timers.
    QCoreApplication application(argc, argv);
    SystemClock clock;
    const OnceQuery::Outcome outcome = ipv6 ? query_ipv6_once(data_folder::program_folder())
                                            : OnceQuery(data_folder::program_folder(), clock, service).run();
    std::fputs(outcome.output.toLocal8Bit().constData(), stdout);
    std::fputs(outcome.errors.toLocal8Bit().constData(), stderr);
    return outcome.exit_code;
}
