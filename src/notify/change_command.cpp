#include "notify/change_command.h"

#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "core/background_work.h"
#include "core/clock.h"
#include "ddns/ddns_state.h"
#include "ddns/ddns_text.h"

namespace {

constexpr qsizetype kOutputKeptBytes = 4096;

QString iso_with_offset(const QDateTime& local) {
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

}  // namespace

struct ChangeCommand::Run {
    std::unique_ptr<QProcess> process;
    QTimer term;
    QTimer kill;
    // After the shell, while what it left in its group runs on.
    QTimer group_watch;
    QByteArray output;  // the beginning of what it wrote, standard output and error together
    qint64 pid = 0;     // the shell's, and its group's while anything is left in it
    bool terminated = false;
    bool killed = false;
    bool over = false;  // nothing of it is left to signal
};

namespace {

constexpr int kGroupWatchMs = 250;

// Whether anything is left in the group of a command whose shell was `pid`. The number stays
// the group's, never another process's, as long as a member lives.
bool group_lives(qint64 pid) { return pid > 0 && (::kill(-static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

ChangeCommand::ChangeCommand(const Clock& clock, QString data_dir, QString command, QObject* parent)
    : QObject(parent),
      clock_(clock),
      data_dir_(std::move(data_dir)),
      command_(std::move(command)),
      writers_(std::make_unique<BackgroundWork>(kShutdownBound)) {}

ChangeCommand::~ChangeCommand() {
    for (const auto& run : runs_) {
        run->process->disconnect(this);
        signal_group(*run, SIGKILL);
        if (run->process->state() != QProcess::NotRunning) run->process->waitForFinished(1000);
    }
    writers_.reset();
}

void ChangeCommand::set_time_limits(int term_after_ms, int kill_after_ms) {
    term_after_ms_ = term_after_ms;
    kill_after_ms_ = kill_after_ms;
}

void ChangeCommand::address_changed(const QString& ip, const QString& old_ip, const QString& service) {
    address_changed(Change{ip, old_ip, false, {}, {}, service});
}

void ChangeCommand::address_changed(const Change& change) {
    if (command_.isEmpty()) return;
    // What reaches the command's environment is an address and nothing else. An IPv6 change
    // before any IPv4 address was obtained comes with no IPv4 address at all.
    const bool ip_ok = ddns_text::is_dotted_ipv4(change.ip) || (change.ipv6_monitored && change.ip.isEmpty());
    if (!ip_ok) {
        log(QStringLiteral("[コマンド] IPアドレスではないため実行しません．．．%1").arg(ddns_text::one_line(change.ip, 60)));
        return;
    }
    const QString ip6 = change.ipv6_monitored ? change.ip6 : QString();
    if (!ip6.isEmpty() && !ddns_text::is_canonical_ipv6(ip6)) {
        log(QStringLiteral("[コマンド] IPv6アドレスではないため実行しません．．．%1").arg(ddns_text::one_line(ip6, 60)));
        return;
    }
    if (!last_ip_known_) {
        const DdnsStateStore store(data_dir_);
        last_ip_ = store.command_ip();
        last_ip6_ = store.command_ip6();
        last_ip_known_ = true;
    }
    if (change.ip == last_ip_ && (!change.ipv6_monitored || ip6 == last_ip6_)) return;
    remember(change.ip, ip6, change.ipv6_monitored);
    Change checked = change;
    checked.ip6 = ip6;
    // 127.0.0.1 stands for a cycle that gave up, never for an address the PC had.
    const bool old_is_address = ddns_text::is_dotted_ipv4(change.old_ip) && !change.old_ip.startsWith(QStringLiteral("127."));
    if (!old_is_address) checked.old_ip.clear();
    if (!change.ipv6_monitored || !ddns_text::is_canonical_ipv6(change.old_ip6)) checked.old_ip6.clear();
    start(checked);
}

void ChangeCommand::remember(const QString& ip, const QString& ip6, bool with_ip6) {
    last_ip_ = ip;
    if (with_ip6) last_ip6_ = ip6;
    // Written off this thread: the window never waits for the state file's lock.
    const QString folder = data_dir_;
    const quint64 sequence = ++writes_;
    writers_->run(
        [folder, ip, ip6, with_ip6, sequence, order = write_order_] {
            const std::lock_guard<std::mutex> one_at_a_time(order->mutex);
            if (sequence < order->written) return QString();
            order->written = sequence;
            DdnsStateStore store(folder);
            return with_ip6 ? store.set_command_ips(ip, ip6) : store.set_command_ip(ip);
        },
        [this](const QString& error) {
            if (!error.isEmpty())
                log(QStringLiteral("[コマンド] 実行の記録を保存出来ませんでした．．．%1").arg(ddns_text::one_line(error)));
        });
}

void ChangeCommand::start(const Change& change) {
    retired_.clear();
    auto run = std::make_unique<Run>();
    Run& r = *run;
    r.process = std::make_unique<QProcess>();
    QProcess& process = *r.process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ADRIO_IP"), change.ip);
    environment.insert(QStringLiteral("ADRIO_OLD_IP"), change.old_ip);
    // Always set, so that a value of the program's own environment never stands for one.
    environment.insert(QStringLiteral("ADRIO_IP6"), change.ip6);
    environment.insert(QStringLiteral("ADRIO_OLD_IP6"), change.old_ip6);
    environment.insert(QStringLiteral("ADRIO_TIME"), iso_with_offset(clock_.now()));
    environment.insert(QStringLiteral("ADRIO_SERVICE"), change.service);
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), command_});
    process.setWorkingDirectory(data_dir_);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own, so that the end of its time reaches what the shell started too.
    process.setChildProcessModifier([] { ::setsid(); });

    r.term.setSingleShot(true);
    r.kill.setSingleShot(true);
    connect(&r.term, &QTimer::timeout, this, [this, &r] {
        r.terminated = true;
        signal_group(r, SIGTERM);
        r.kill.start(kill_after_ms_);
    });
    // Whatever the shell did meanwhile: what it started may outlive it.
    connect(&r.kill, &QTimer::timeout, this, [this, &r] {
        r.killed = true;
        signal_group(r, SIGKILL);
        if (r.process->state() == QProcess::NotRunning) retire(r);
    });
    connect(&r.group_watch, &QTimer::timeout, this, [this, &r] {
        if (!group_lives(r.pid)) retire(r);
    });
    connect(&process, &QProcess::readyRead, this, [this, &r] { on_output(r); });
    connect(&process, &QProcess::finished, this, [this, &r] { on_finished(r); });
    connect(&process, &QProcess::errorOccurred, this, [this, &r](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) on_finished(r);
    });
    runs_.push_back(std::move(run));
    process.start();
    r.pid = process.processId();
    r.term.start(term_after_ms_);
}

void ChangeCommand::signal_group(Run& run, int signal_number) {
    if (run.pid > 0 && !run.over) ::kill(-static_cast<pid_t>(run.pid), signal_number);
}

void ChangeCommand::on_output(Run& run) {
    const QByteArray bytes = run.process->readAll();
    // Everything is read, so that the command never blocks on a full pipe; only the beginning is kept.
    const qsizetype room = kOutputKeptBytes - run.output.size();
    if (room > 0) run.output += bytes.left(room);
}

void ChangeCommand::on_finished(Run& run) {
    on_output(run);
    QProcess& process = *run.process;
    if (process.error() == QProcess::FailedToStart) {
        log(QStringLiteral("[コマンド] 起動出来ませんでした．．．%1").arg(ddns_text::one_line(process.errorString())));
    } else if (process.exitStatus() == QProcess::CrashExit || run.terminated) {
        log(run.terminated ? QStringLiteral("[コマンド] %1秒で終わらないため終了させました．．．").arg(term_after_ms_ / 1000.0)
                           : QStringLiteral("[コマンド] シグナルで終了しました．．．"));
    } else {
        log(QStringLiteral("[コマンド] 終了しました．．．終了コード %1").arg(process.exitCode()));
    }
    QList<QByteArray> lines = run.output.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (qsizetype i = 0; i < lines.size() && i < kOutputLines; ++i)
        log(QStringLiteral("[コマンド] > ") + ddns_text::one_line(lines[i]));

    // What the shell left in its group keeps the command's time: SIGTERM at its end, SIGKILL
    // after the grace. After SIGKILL nothing is left that could still act.
    if (!run.killed && group_lives(run.pid)) {
        run.group_watch.start(kGroupWatchMs);
        return;
    }
    retire(run);
}

void ChangeCommand::retire(Run& run) {
    run.over = true;
    run.term.stop();
    run.kill.stop();
    run.group_watch.stop();
    // Possibly in the middle of a signal of its own: it goes at the next start.
    for (auto it = runs_.begin(); it != runs_.end(); ++it)
        if (it->get() == &run) {
            (*it)->process->disconnect(this);
            retired_.push_back(std::move(*it));
            runs_.erase(it);
            break;
        }
    Q_EMIT finished();
}

void ChangeCommand::log(const QString& message) {
    if (log_) log_(message);
}
