/*
 * Runs real shell commands through ChangeCommand in a temporary directory and checks when they
 * run, what they are given and what is logged about them. A Rig holds the directory, the clock,
 * the collected log lines and the command object; its change() reports one address change and
 * keeps the event loop going until no command is running. After that a test reads the files the
 * command wrote and the log. The directory and log outlive the command object, so a test can
 * replace it and see what the stored state carries over.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/clock.h"
#include "ddns/change_command.h"
#include "ddns/ddns_state.h"

namespace {

const QString kIp = QStringLiteral("203.0.113.5");

// The command is declared last and so destroyed first: its log callback writes into log through
// this, which must still exist then.
struct Rig {
    QTemporaryDir dir;
    ManualClock clock;
    QStringList log;
    std::unique_ptr<ChangeCommand> command;

    explicit Rig(const QString& text) { make(text); }
    // A second call stands for a restart: a new object on the same directory and clock, with the
    // earlier log lines kept. The callback has to be set again because it went with the old
    // object.
    void make(const QString& text) {
        command = std::make_unique<ChangeCommand>(clock, dir.path(), text);
        command->set_log([this](const QString& line) { log.append(line); });
    }
    // One change, until the command it started has ended.
    bool change(const QString& ip, const QString& old_ip = QStringLiteral("198.51.100.3"),
                const QString& service = QStringLiteral("ipify")) {
        // A change that starts nothing leaves the count at zero, so the result is true then as
        // well; false means the wait ran out. Whether the command ran has to be read from its
        // files or the log.
        command->address_changed(ip, old_ip, service);
        return QTest::qWaitFor([this] { return command->running_count() == 0; }, kWaitMs);
    }
    // The marker tells a file that was not created from one that is empty.
    QString file(const QString& name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    bool exists(const QString& name) const { return QFile::exists(dir.filePath(name)); }
};

}  // namespace

class TestChangeCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The texts reach the command in its environment alone: what the shell would run in
    // the service's name stays a text.
    void the_addresses_are_in_the_environment_only() {
        // The relative name "seen" is later found in dir, so the command has to run with that
        // directory as its working directory.
        Rig rig(QStringLiteral("printf %s \"$ADRIO_IP|$ADRIO_OLD_IP|$ADRIO_SERVICE|$ADRIO_TIME\" > seen"));
        QVERIFY(rig.change(kIp, QStringLiteral("198.51.100.3"), QStringLiteral("https://x.example/$(touch pwned)`touch pwned2`")));
        const QStringList seen = rig.file(QStringLiteral("seen")).split(u'|');
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0], kIp);
        QCOMPARE(seen[1], QStringLiteral("198.51.100.3"));
        QCOMPARE(seen[2], QStringLiteral("https://x.example/$(touch pwned)`touch pwned2`"));
        // No test sets the clock, so this is the ManualClock's starting time. The end may be Z or
        // an offset such as +09:00, so the test does not depend on the machine's time zone.
        QVERIFY2(QRegularExpression(QStringLiteral("^2002-11-12T13:15:12(Z|[+-]\\d\\d:\\d\\d)$")).match(seen[3]).hasMatch(),
                 qPrintable(seen[3]));
        QVERIFY(!rig.exists(QStringLiteral("pwned")) && !rig.exists(QStringLiteral("pwned2")));
        QCOMPARE(rig.log, QStringList{QStringLiteral("[コマンド] 終了しました．．．終了コード 0")});
    }

    void what_is_not_an_address_never_runs_data() {
        QTest::addColumn<QString>("ip");
        QTest::newRow("command substitution") << "203.0.113.5$(touch pwned)";
        QTest::newRow("separator") << "203.0.113.5; touch pwned";
        QTest::newRow("line break") << "203.0.113.5\ntouch pwned";
        QTest::newRow("leading zero") << "203.0.113.05";
        QTest::newRow("empty") << "";
    }

    void what_is_not_an_address_never_runs() {
        QFETCH(QString, ip);
        // The command leaves two traces: "seen" if it ran at all, "pwned" if the eval carried out
        // the text after the address.
        Rig rig(QStringLiteral("printf %s \"$ADRIO_IP\" > seen; eval \"$ADRIO_IP\""));
        QVERIFY(rig.change(ip));
        QVERIFY(!rig.exists(QStringLiteral("seen")));
        QVERIFY(!rig.exists(QStringLiteral("pwned")));
        QCOMPARE(rig.log.size(), 1);
        QVERIFY2(rig.log.first().startsWith(QStringLiteral("[コマンド] IPアドレスではないため実行しません．．．")), qPrintable(rig.log.first()));
        // For the "line break" row this shows that the refused text cannot split its log entry in
        // two.
        QVERIFY(!rig.log.first().contains(u'\n'));
    }

    void it_runs_once_per_address_across_restarts() {
        Rig rig(QStringLiteral("echo \"$ADRIO_IP,$ADRIO_OLD_IP\" >> runs"));
        QVERIFY(rig.change(kIp, QStringLiteral("127.0.0.1")));  // a cycle that gave up is no address
        QVERIFY(rig.change(kIp));
        QCOMPARE(rig.file(QStringLiteral("runs")), QStringLiteral("203.0.113.5,\n"));
        // The state may reach the disk after the command has ended, so both checks retry. The next
        // line reads it through a store of its own, not through the running object.
        QTRY_VERIFY(QFile::exists(rig.dir.filePath(QStringLiteral("ddns.state"))));
        QTRY_COMPARE(DdnsStateStore(rig.dir.path()).command_ip(), kIp);
        rig.make(QStringLiteral("echo \"$ADRIO_IP,$ADRIO_OLD_IP\" >> runs"));
        QVERIFY(rig.change(kIp));
        QVERIFY(rig.change(QStringLiteral("192.0.2.8"), kIp));
        QCOMPARE(rig.file(QStringLiteral("runs")), QStringLiteral("203.0.113.5,\n192.0.2.8,203.0.113.5\n"));
    }

    void its_exit_status_and_first_five_lines_are_logged() {
        Rig rig(QStringLiteral("echo first >&2; for i in 2 3 4 5 6 7; do echo \"line $i\"; done; printf 'x\\033[2Jy'; exit 3"));
        QVERIFY(rig.change(kIp));
        QCOMPARE(rig.log, (QStringList{QStringLiteral("[コマンド] 終了しました．．．終了コード 3"), QStringLiteral("[コマンド] > first"),
                                       QStringLiteral("[コマンド] > line 2"), QStringLiteral("[コマンド] > line 3"),
                                       QStringLiteral("[コマンド] > line 4"), QStringLiteral("[コマンド] > line 5")}));
    }

    void it_has_no_standard_input() {
        // With an input left open, cat would wait until the time limit; here it meets the end of
        // input at once and returns 0.
        Rig rig(QStringLiteral("cat; echo \"cat ended $?\""));
        QVERIFY(rig.change(kIp));
        QCOMPARE(rig.log.last(), QStringLiteral("[コマンド] > cat ended 0"));
    }

    void its_time_ends_with_sigterm_then_sigkill_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last_line");
        // The loop sleeps in short steps because a shell runs its trap only once the foreground
        // command has ended.
        QTest::newRow("ends on SIGTERM") << "trap 'echo got TERM; exit 7' TERM; while :; do sleep 0.05; done"
                                         << "[コマンド] > got TERM";
        // This trap returns to the loop, so SIGTERM does not end the shell and SIGKILL has to.
        QTest::newRow("ignores SIGTERM") << "trap 'echo ignoring TERM' TERM; while :; do sleep 0.05; done"
                                         << "[コマンド] > ignoring TERM";
        // The background sleep inherits the shell's output and could hold it open for 600 seconds
        // after the shell itself has gone.
        QTest::newRow("leaves a child behind") << "sleep 600 & echo started; wait" << "[コマンド] > started";
    }

    void its_time_ends_with_sigterm_then_sigkill() {
        QFETCH(QString, text);
        QFETCH(QString, last_line);
        Rig rig(text);
        // Both limits are in milliseconds; 300 appears in the log as 0.3秒.
        rig.command->set_time_limits(300, 300);
        QVERIFY(rig.change(kIp));
        QCOMPARE(rig.log.first(), QStringLiteral("[コマンド] 0.3秒で終わらないため終了させました．．．"));
        QCOMPARE(rig.log.last(), last_line);
    }
};

// The guiless main still provides the QCoreApplication whose event loop the waits need, and it
// runs without a display.
QTEST_GUILESS_MAIN(TestChangeCommand)
#include "test_change_command.moc"
