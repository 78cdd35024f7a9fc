/*
 * Runs real shell commands through ChangeCommand in a temporary folder and judges them by the
 * files they write there and by the lines they log. Each test builds a Rig, reports a change of
 * address and waits until no command is running. The tests cover what reaches the command's
 * environment, which addresses are refused, that a change runs once even across restarts, and how
 * a command and its children are ended when their time is over. What has already run is kept in
 * the folder's state file, so a second ChangeCommand on the same folder stands for a restarted
 * program.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/clock.h"
#include "notify/change_command.h"
#include "ddns/ddns_state.h"

namespace {

const QString kIp = QStringLiteral("203.0.113.5");

// The command is the last member and so the first to be destroyed: it was given the clock, and its
// log callback appends to the list above it.
struct Rig {
    QTemporaryDir dir;
    ManualClock clock;
    QStringList log;
    std::unique_ptr<ChangeCommand> command;

    explicit Rig(const QString& text) { make(text); }
    void make(const QString& text) {
        // The new command is built before the old one is destroyed, and it uses the same folder. A
        // test that plays a restart therefore first waits until the state file holds the last run.
        // The log is kept.
        command = std::make_unique<ChangeCommand>(clock, dir.path(), text);
        command->set_log([this](const QString& line) { log.append(line); });
    }
    // One change, until the command it started has ended.
    bool change(const QString& ip, const QString& old_ip = QStringLiteral("198.51.100.3"),
                const QString& service = QStringLiteral("ipify")) {
        command->address_changed(ip, old_ip, service);
        // Also true at once when the change started nothing, so a true result does not show that
        // the command ran; the tests look at its files or the log for that.
        return QTest::qWaitFor([this] { return command->running_count() == 0; }, kWaitMs);
    }
    // The same with both families, IPv6 monitored.
    bool change6(const QString& ip, const QString& old_ip, const QString& ip6, const QString& old_ip6) {
        command->address_changed(ChangeCommand::Change{ip, old_ip, true, ip6, old_ip6, QStringLiteral("ipify")});
        return QTest::qWaitFor([this] { return command->running_count() == 0; }, kWaitMs);
    }
    QString file(const QString& name) const {
        QFile f(dir.filePath(name));
        // A missing file gives a text of its own, to tell it from a command that ran and wrote
        // nothing.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    bool exists(const QString& name) const { return QFile::exists(dir.filePath(name)); }
};

// Whether the process is gone, or dead and waiting to be reaped.
bool has_ended(pid_t pid) {
    // Signal 0 only asks whether the process exists. A dead process still answers until its parent
    // has reaped it, so its state is read below.
    if (::kill(pid, 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may contain spaces or ')' itself, so the search
    // runs from the end. In "12 (a) b) Z 1" the last ')' is followed by a space and then the
    // state, Z for a dead process.
    const qsizetype name_end = text.lastIndexOf(')');
    return name_end < 0 || text.mid(name_end + 2, 1) == "Z";
}

// How many of this process's descriptors are open on `path`.
int descriptors_open_on(const QString& path) {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed to list the entries for pipes and sockets as well. Each entry is a
    // link to what the descriptor has open, so `path` must be spelled as the kernel shows it:
    // absolute and without symbolic links.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path) ++count;
    return count;
}

}  // namespace

class TestChangeCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The texts reach the command in its environment alone: what the shell would run in
    // the service's name stays a text.
    void the_addresses_are_in_the_environment_only() {
        Rig rig(QStringLiteral("printf %s \"$ADRIO_IP|$ADRIO_OLD_IP|$ADRIO_SERVICE|$ADRIO_TIME\" > seen"));
        // Pasted into the command's text, either form of substitution would create its file in the
        // folder. As the value of a variable in double quotes it is not expanded again.
        QVERIFY(rig.change(kIp, QStringLiteral("198.51.100.3"), QStringLiteral("https://x.example/$(touch pwned)`touch pwned2`")));
        const QStringList seen = rig.file(QStringLiteral("seen")).split(u'|');
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0], kIp);
        QCOMPARE(seen[1], QStringLiteral("198.51.100.3"));
        QCOMPARE(seen[2], QStringLiteral("https://x.example/$(touch pwned)`touch pwned2`"));
        // The date and time are those of the rig's clock; the offset depends on the time zone of
        // the machine, so both Z and +hh:mm are accepted.
        QVERIFY2(QRegularExpression(QStringLiteral("^2002-11-12T13:15:12(Z|[+-]\\d\\d:\\d\\d)$")).match(seen[3]).hasMatch(),
                 qPrintable(seen[3]));
        QVERIFY(!rig.exists(QStringLiteral("pwned")) && !rig.exists(QStringLiteral("pwned2")));
        QCOMPARE(rig.log, QStringList{QStringLiteral("[コマンド] 終了しました．．．終了コード 0")});
    }

    // The IPv6 addresses are in the environment too, set even when the program's own
    // environment has them: empty without monitoring or without an address.
    void the_ipv6_addresses_are_in_the_environment_data() {
        QTest::addColumn<bool>("monitored");
        QTest::addColumn<QString>("ip6");
        QTest::addColumn<QString>("old_ip6");
        QTest::addColumn<QString>("seen");
        QTest::newRow("both") << true << "2001:db8::2" << "2001:db8::1" << "set:2001:db8::2|set:2001:db8::1";
        QTest::newRow("none before") << true << "2001:db8::2" << "" << "set:2001:db8::2|set:";
        QTest::newRow("none now") << true << "" << "2001:db8::1" << "set:|set:2001:db8::1";
        // An old address that is none is passed on as empty and does not stop the run: the new
        // address alone decides that.
        QTest::newRow("old one no address") << true << "2001:db8::2" << "2001:db8::1; touch pwned" << "set:2001:db8::2|set:";
        QTest::newRow("not monitored") << false << "2001:db8::2" << "2001:db8::1" << "set:|set:";
    }

    void the_ipv6_addresses_are_in_the_environment() {
        QFETCH(bool, monitored);
        QFETCH(QString, ip6);
        QFETCH(QString, old_ip6);
        QFETCH(QString, seen);
        qputenv("ADRIO_IP6", "inherited");
        qputenv("ADRIO_OLD_IP6", "inherited");
        // ${ADRIO_IP6+set:} gives "set:" for a variable that is set, even to nothing, so
        // "set:|set:" is set but empty and "|" would be unset. The eval would run any text that
        // was passed on unchecked and create "pwned".
        Rig rig(QStringLiteral("printf %s \"${ADRIO_IP6+set:}$ADRIO_IP6|${ADRIO_OLD_IP6+set:}$ADRIO_OLD_IP6\" > seen; "
                               "eval \"$ADRIO_OLD_IP6\""));
        rig.command->address_changed(ChangeCommand::Change{kIp, QStringLiteral("198.51.100.3"), monitored, ip6, old_ip6, QStringLiteral("ipify")});
        QVERIFY(QTest::qWaitFor([&rig] { return rig.command->running_count() == 0; }, kWaitMs));
        // Unset before the comparisons, because a failing one returns at once and would leave the
        // variables to the tests after it.
        qunsetenv("ADRIO_IP6");
        qunsetenv("ADRIO_OLD_IP6");
        QCOMPARE(rig.file(QStringLiteral("seen")), seen);
        QVERIFY(!rig.exists(QStringLiteral("pwned")));
    }

    void what_is_not_an_ipv6_address_never_runs_data() {
        QTest::addColumn<QString>("ip6");
        QTest::newRow("command substitution") << "2001:db8::1$(touch pwned)";
        QTest::newRow("scope") << "fe80::1%eth0";
        // This row and the next are valid addresses in another spelling. Only the canonical form,
        // here 2001:db8::1, is let through.
        QTest::newRow("upper case") << "2001:DB8::1";
        QTest::newRow("not canonical") << "2001:db8:0:0::1";
        QTest::newRow("IPv4") << "203.0.113.5";
        QTest::newRow("line break") << "2001:db8::1\ntouch pwned";
    }

    void what_is_not_an_ipv6_address_never_runs() {
        QFETCH(QString, ip6);
        Rig rig(QStringLiteral("printf %s \"$ADRIO_IP6\" > seen; eval \"$ADRIO_IP6\""));
        // The IPv4 address is valid, so the refusal can only come from the IPv6 text.
        QVERIFY(rig.change6(kIp, kIp, ip6, QStringLiteral("2001:db8::1")));
        QVERIFY(!rig.exists(QStringLiteral("seen")));
        QVERIFY(!rig.exists(QStringLiteral("pwned")));
        QCOMPARE(rig.log.size(), 1);
        QVERIFY2(rig.log.first().startsWith(QStringLiteral("[コマンド] IPv6アドレスではないため実行しません．．．")), qPrintable(rig.log.first()));
    }

    // Monitored, the command runs once per pair of addresses: a change of the IPv6 address alone
    // runs it, the same pair again does not, across restarts too.
    void it_runs_once_per_address_pair() {
        // Each run appends one line, so the file shows at the end how often the command ran, in
        // which order and with which addresses.
        const QString command = QStringLiteral("echo \"$ADRIO_IP,$ADRIO_OLD_IP,$ADRIO_IP6,$ADRIO_OLD_IP6\" >> runs");
        Rig rig(command);
        QVERIFY(rig.change6(kIp, QStringLiteral("198.51.100.3"), QStringLiteral("2001:db8::1"), QString()));
        QVERIFY(rig.change6(kIp, kIp, QStringLiteral("2001:db8::2"), QStringLiteral("2001:db8::1")));
        QVERIFY(rig.change6(kIp, kIp, QStringLiteral("2001:db8::2"), QStringLiteral("2001:db8::1")));
        // Losing the IPv6 address makes a new pair too: the command runs with an empty third
        // field.
        QVERIFY(rig.change6(kIp, kIp, QString(), QStringLiteral("2001:db8::2")));
        QTRY_COMPARE(DdnsStateStore(rig.dir.path()).command_ip6(), QString());
        QVERIFY(rig.change6(kIp, kIp, QStringLiteral("2001:db8::3"), QString()));
        // The record is written after the run. The restart below must find it, or the same pair
        // would run again.
        QTRY_COMPARE(DdnsStateStore(rig.dir.path()).command_ip6(), QStringLiteral("2001:db8::3"));
        rig.make(command);
        QVERIFY(rig.change6(kIp, kIp, QStringLiteral("2001:db8::3"), QString()));
        // No IPv4 address obtained yet: the IPv6 change goes out with none.
        QVERIFY(rig.change6(QString(), QString(), QStringLiteral("2001:db8::4"), QStringLiteral("2001:db8::3")));
        // Five lines for seven changes: the repeated pair with 2001:db8::2 and the repeated
        // 2001:db8::3 after the restart add none.
        QCOMPARE(rig.file(QStringLiteral("runs")), QStringLiteral("203.0.113.5,198.51.100.3,2001:db8::1,\n"
                                                                  "203.0.113.5,203.0.113.5,2001:db8::2,2001:db8::1\n"
                                                                  "203.0.113.5,203.0.113.5,,2001:db8::2\n"
                                                                  "203.0.113.5,203.0.113.5,2001:db8::3,\n"
                                                                  ",,2001:db8::4,2001:db8::3\n"));
    }

    void what_is_not_an_address_never_runs_data() {
        QTest::addColumn<QString>("ip");
        QTest::newRow("command substitution") << "203.0.113.5$(touch pwned)";
        QTest::newRow("separator") << "203.0.113.5; touch pwned";
        QTest::newRow("line break") << "203.0.113.5\ntouch pwned";
        QTest::newRow("leading zero") << "203.0.113.05";
        // Without IPv6 monitoring an empty address is refused. With it, the pair test above lets
        // an empty IPv4 address through next to a new IPv6 one.
        QTest::newRow("empty") << "";
    }

    void what_is_not_an_address_never_runs() {
        QFETCH(QString, ip);
        Rig rig(QStringLiteral("printf %s \"$ADRIO_IP\" > seen; eval \"$ADRIO_IP\""));
        QVERIFY(rig.change(ip));
        QVERIFY(!rig.exists(QStringLiteral("seen")));
        QVERIFY(!rig.exists(QStringLiteral("pwned")));
        QCOMPARE(rig.log.size(), 1);
        QVERIFY2(rig.log.first().startsWith(QStringLiteral("[コマンド] IPアドレスではないため実行しません．．．")), qPrintable(rig.log.first()));
        // The refused text is part of the log line, and its line break must not turn one entry
        // into two.
        QVERIFY(!rig.log.first().contains(u'\n'));
    }

    void it_runs_once_per_address_across_restarts() {
        Rig rig(QStringLiteral("echo \"$ADRIO_IP,$ADRIO_OLD_IP\" >> runs"));
        QVERIFY(rig.change(kIp, QStringLiteral("127.0.0.1")));  // a cycle that gave up is no address
        QVERIFY(rig.change(kIp));
        QCOMPARE(rig.file(QStringLiteral("runs")), QStringLiteral("203.0.113.5,\n"));
        QTRY_VERIFY(QFile::exists(rig.dir.filePath(QStringLiteral("ddns.state"))));
        QTRY_COMPARE(DdnsStateStore(rig.dir.path()).command_ip(), kIp);
        rig.make(QStringLiteral("echo \"$ADRIO_IP,$ADRIO_OLD_IP\" >> runs"));
        QVERIFY(rig.change(kIp));
        QVERIFY(rig.change(QStringLiteral("192.0.2.8"), kIp));
        QCOMPARE(rig.file(QStringLiteral("runs")), QStringLiteral("203.0.113.5,\n192.0.2.8,203.0.113.5\n"));
    }

    // Another program holds the state file's lock: going waits for the record of the run no
    // longer than its bound, and the record is written on its own once the lock is free.
    void going_waits_for_the_record_no_longer_than_its_bound() {
        Rig rig(QStringLiteral("true"));
        const QString lock_path = DdnsStateStore(rig.dir.path()).lock_path();
        // flock() locks belong to the opened file, not to the process, so this descriptor blocks
        // the writer as another program would. O_CLOEXEC keeps it from the started command, which
        // could otherwise hold the lock on after the close below.
        const int other_program = ::open(QFile::encodeName(lock_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(other_program >= 0 && ::flock(other_program, LOCK_EX) == 0);
        rig.command->address_changed(kIp, QString(), QStringLiteral("ipify"));
        // One descriptor is the test's own and the second is the writer's. Waiting for both makes
        // sure that a record is pending when the command object is destroyed.
        QTRY_COMPARE(descriptors_open_on(lock_path), 2);  // the writer's own, waiting

        QElapsedTimer taken;
        taken.start();
        rig.command.reset();
        QVERIFY2(taken.elapsed() < DdnsStateStore::kLockWaitMs, qPrintable(QString::number(taken.elapsed())));
        // The lock is still held, so nothing has been recorded. The record that appears after the
        // close is written although the command object is already gone.
        QCOMPARE(DdnsStateStore(rig.dir.path()).command_ip(), QString());
        ::close(other_program);
        QTRY_COMPARE(DdnsStateStore(rig.dir.path()).command_ip(), kIp);
    }

    void its_exit_status_and_first_five_lines_are_logged() {
        Rig rig(QStringLiteral("echo first >&2; for i in 2 3 4 5 6 7; do echo \"line $i\"; done; printf 'x\\033[2Jy'; exit 3"));
        QVERIFY(rig.change(kIp));
        QCOMPARE(rig.log, (QStringList{QStringLiteral("[コマンド] 終了しました．．．終了コード 3"), QStringLiteral("[コマンド] > first"),
                                       QStringLiteral("[コマンド] > line 2"), QStringLiteral("[コマンド] > line 3"),
                                       QStringLiteral("[コマンド] > line 4"), QStringLiteral("[コマンド] > line 5")}));
    }

    void it_has_no_standard_input() {
        // With nothing to read, cat ends at once with status 0. On an inherited terminal it would
        // wait for input until its time was over.
        Rig rig(QStringLiteral("cat; echo \"cat ended $?\""));
        QVERIFY(rig.change(kIp));
        QCOMPARE(rig.log.last(), QStringLiteral("[コマンド] > cat ended 0"));
    }

    void its_time_ends_with_sigterm_then_sigkill_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last_line");
        // The shell runs a trap only when its current sleep has ended, so the sleeps are short to
        // leave the answer well within the grace.
        QTest::newRow("ends on SIGTERM") << "trap 'echo got TERM; exit 7' TERM; while :; do sleep 0.05; done"
                                         << "[コマンド] > got TERM";
        // The trap prints and the loop goes on, so only SIGKILL ends this one. What it printed
        // before must still reach the log.
        QTest::newRow("ignores SIGTERM") << "trap 'echo ignoring TERM' TERM; while :; do sleep 0.05; done"
                                         << "[コマンド] > ignoring TERM";
        QTest::newRow("leaves a child behind") << "sleep 600 & echo started; wait" << "[コマンド] > started";
    }

    void its_time_ends_with_sigterm_then_sigkill() {
        QFETCH(QString, text);
        QFETCH(QString, last_line);
        Rig rig(text);
        // Both limits are 300 ms instead of the usual ones, to keep the test short; the log shows
        // the first as 0.3秒.
        rig.command->set_time_limits(300, 300);
        QVERIFY(rig.change(kIp));
        QCOMPARE(rig.log.first(), QStringLiteral("[コマンド] 0.3秒で終わらないため終了させました．．．"));
        QCOMPARE(rig.log.last(), last_line);
    }

    // What the command started stays in its group and has its time, whatever the shell did:
    // SIGTERM when the time is over, SIGKILL after the grace, the shell gone or not.
    void what_the_command_left_ends_with_its_time_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("first_line");
        // An ignored signal stays ignored across exec, so this sleep does not react to SIGTERM.
        // The exec also keeps the process number, so the one in "job" is that of the sleep itself.
        const QString deaf_job = QStringLiteral("sh -c \"trap '' TERM; exec sleep 120\" & echo $! > job");
        QTest::newRow("shell ends on SIGTERM, its job ignores it")
            << deaf_job + QStringLiteral("; wait") << "[コマンド] 0.3秒で終わらないため終了させました．．．";
        // The shell is done long before the limit, so the log opens with its exit code and not
        // with the line about the time, even though its job is ended later.
        QTest::newRow("shell exits at once, its job ignores SIGTERM")
            << deaf_job << "[コマンド] 終了しました．．．終了コード 0";
        QTest::newRow("shell exits at once, its job ends on SIGTERM")
            << QStringLiteral("sleep 120 & echo $! > job") << "[コマンド] 終了しました．．．終了コード 0";
    }

    void what_the_command_left_ends_with_its_time() {
        QFETCH(QString, text);
        QFETCH(QString, first_line);
        Rig rig(text);
        rig.command->set_time_limits(300, 300);
        rig.command->address_changed(kIp, QString(), QStringLiteral("ipify"));
        // The line break shows that the number has been written completely; neither a missing nor
        // a half-written file ends with one.
        QTRY_VERIFY(rig.file(QStringLiteral("job")).endsWith(u'\n'));
        const pid_t job = rig.file(QStringLiteral("job")).trimmed().toInt();
        // toInt() gives 0 for a text that is no number, and kill() with 0 would send SIGKILL to
        // the test's own process group.
        QVERIFY(job > 0);
        // Nothing of a failed run lives on.
        const auto end_job = qScopeGuard([job] { ::kill(job, SIGKILL); });
        QTRY_COMPARE(rig.command->running_count(), 0);
        // Once the shell is gone, the job belongs to another parent, which may be slow to reap it;
        // has_ended() therefore counts a dead process as ended.
        QTRY_VERIFY(has_ended(job));
        QCOMPARE(rig.log.first(), first_line);
    }
};

// Waiting for the commands needs an event loop but no display, so a main function without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestChangeCommand)
#include "test_change_command.moc"
