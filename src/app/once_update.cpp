#include "app/once_update.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "app/data_folder.h"
#include "app/ddns_wiring.h"
#include "app/once_query.h"
#include "core/clock.h"
#include "core/extended_settings_file.h"
#include "ddns/ddns_updater.h"
#include "secrets/desktop_secret_store.h"

namespace {

// Beyond the updates' own limit (they run side by side), only a fault keeps the loop going.
constexpr int kSpareMs = 5000;

QString line_of(const DdnsReport& report) {
    switch (report.outcome) {
        case DdnsReport::Outcome::Updated: return report.name + QStringLiteral(": 更新しました\n");
        case DdnsReport::Outcome::Unchanged: return report.name + QStringLiteral(": 変更なし\n");
        case DdnsReport::Outcome::Failed: break;
    }
    return report.name + QStringLiteral(": 失敗: ") + report.reason + u'\n';
}

}  // namespace

OnceUpdate::OnceUpdate(QString program_dir, const Clock& clock, QString service, SecretStore* secrets,
                       ServiceEndpoints endpoints, DdnsEndpoints ddns_endpoints)
    : program_dir_(std::move(program_dir)), clock_(clock), service_(std::move(service)), secrets_(secrets),
      endpoints_(std::move(endpoints)), ddns_endpoints_(std::move(ddns_endpoints)) {}

// The IPv4 address obtained, and the IPv6 one when a switched-on entry asks for it: read from
// the configured source whether or not the window monitors it.
DdnsAddresses OnceUpdate::addresses(const QString& ip, const DdnsConfig& config) const {
    DdnsAddresses addresses{ip};
    bool wanted = false;
    for (const DdnsEntry& entry : config.entries) wanted = wanted || (entry.enabled && asks_for(entry.families, IpFamily::V6));
    if (!wanted) return addresses;
    const Ipv6Once once = read_ipv6_once(program_dir_, endpoints_);
    addresses.ipv6_monitored = true;
    addresses.ip6 = once.address;
    if (once.address.isEmpty()) addresses.ipv6_trouble = QStringLiteral("IPv6アドレスを取得出来ませんでした: ") + once.failure;
    return addresses;
}

OnceUpdate::Outcome OnceUpdate::run() {
    Outcome outcome;
    // Entries that cannot be read fail the run before any checker is asked, network or not.
    const QString data_dir = data_folder::locate(program_dir_);
    const extended_settings_file::Loaded loaded = extended_settings_file::load(data_dir);
    if (loaded.unreadable) {
        outcome.errors = extended_settings_file::kFileName + QStringLiteral(" を読めないため、DDNS を更新しません\n");
        return outcome;
    }
    const OnceQuery::Outcome acquired = OnceQuery(program_dir_, clock_, service_, endpoints_).run();
    if (acquired.exit_code != 0) {
        outcome.errors = acquired.errors;
        return outcome;
    }
    const QString ip = acquired.output.trimmed();
    const DdnsExtras& conf = loaded.settings.ddns;
    const DdnsConfig config = ddns_wiring::config_of(conf);

    QMap<QString, QString> lines;  // by section, printed in the order of the file
    bool all_well = true;
    for (const DdnsProblem& problem : config.problems) {
        lines.insert(problem.section, problem.section + QStringLiteral(": 失敗: ") + problem.what + u'\n');
        all_well = false;
    }
    DdnsUpdater updater(clock_, data_dir, secrets_, ddns_endpoints_);
    updater.set_entries(config.entries);
    QObject::connect(&updater, &DdnsUpdater::entry_done, [&](const DdnsReport& report) {
        lines.insert(report.section, line_of(report));
        if (report.outcome == DdnsReport::Outcome::Failed) all_well = false;
    });
    // A keyring that does not answer is waited for before the update's own time begins.
    const auto keyring_wait = std::chrono::duration_cast<std::chrono::milliseconds>(DesktopSecretStore::kKeyringWait);
    const int whole_run_ms = ddns_endpoints_.time_limit_ms + kSpareMs + int(keyring_wait.count());
    const bool any_enabled = std::any_of(config.entries.cbegin(), config.entries.cend(), [](const DdnsEntry& e) { return e.enabled; });
    // What is due is read and sent under the lock, held to the end: another run at the same
    // time waits for it, as long as a whole run may take, and finds what it sent.
    const QString lock_error = any_enabled ? updater.store().hold_lock(whole_run_ms) : QString();
    if (lock_error.isEmpty()) updater.address_acquired(addresses(ip, config));
    for (const DdnsEntry& entry : config.entries) {
        if (!entry.enabled || lock_error.isEmpty()) continue;
        lines.insert(entry.section, entry.name + QStringLiteral(": 失敗: ") + lock_error + u'\n');
        all_well = false;
    }
    if (!updater.is_idle()) {
        QEventLoop loop;
        QObject::connect(&updater, &DdnsUpdater::idle, &loop, &QEventLoop::quit);
        QTimer::singleShot(whole_run_ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (const DdnsEntry& entry : config.entries) {
        if (!entry.enabled) continue;
        if (!lines.contains(entry.section)) {
            lines.insert(entry.section, entry.name + QStringLiteral(": 失敗: 時間内に終わりませんでした\n"));
            all_well = false;
        }
    }
    // The order of adrio.conf.
    for (const DdnsSection& section : conf.entries)
        if (lines.contains(section.name)) outcome.output += lines.take(section.name);
    for (const QString& rest : lines) outcome.output += rest;
    outcome.exit_code = all_well ? 0 : 1;
    return outcome;
}

int run_once_update(int argc, char** argv, const QString& service) {
    QCoreApplication application(argc, argv);
    SystemClock clock;
    const QString program_dir = QCoreApplication::applicationDirPath();
    // The keyring plugin is loaded only when an entry needs its secret; adrio.secrets answers
    // where no keyring does.
    DesktopSecretStore secrets(data_folder::locate(program_dir), DesktopSecretStore::plugin_beside(program_dir),
                               [](const QString& message) { std::fprintf(stderr, "adrio: %s\n", qUtf8Printable(message)); });
    const OnceUpdate::Outcome outcome = OnceUpdate(program_dir, clock, service, &secrets).run();
    std::fputs(outcome.output.toLocal8Bit().constData(), stdout);
    std::fputs(outcome.errors.toLocal8Bit().constData(), stderr);
    return outcome.exit_code;
}
