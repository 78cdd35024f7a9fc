/*
 * Checks what the record of an entry's last update leads to, and that this record survives on
 * disk. The first tests use no file: they feed outcomes to ddns_rules::record and ask
 * ddns_rules::due what follows for a given address, settings fingerprint and time. The later ones
 * run DdnsStateStore on a temporary folder each, covering its round trip, escaping, file mode,
 * failed writes and locking between processes and threads. Times given to the rules derive from
 * kNow, so those results don't depend on the real clock.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ddns/ddns_rules.h"
#include "ddns/ddns_state.h"

namespace {

const QDateTime kNow(QDate(2024, 5, 1), QTime(12, 0, 0));

// The text and the host name are fillers; callers pick the verdict, and what they check follows
// from it.
DdnsResult result_of(DdnsVerdict verdict) { return DdnsResult::whole(verdict, QStringLiteral("answer"), {QStringLiteral("h")}); }

}  // namespace

class TestDdnsState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the last outcome, how far the clock has moved since, and whether the address
    // and the settings are still the same. The due column is an int, so rows cast the enum and the
    // test casts the answer back the same way.
    void what_is_due_data() {
        QTest::addColumn<DdnsVerdict>("last");
        QTest::addColumn<qint64>("later");  // seconds after that outcome
        QTest::addColumn<bool>("same_address");
        QTest::addColumn<bool>("same_settings");
        QTest::addColumn<int>("due");
        using D = ddns_rules::Due;
        QTest::newRow("sent, same address") << DdnsVerdict::Updated << 60LL << true << true << int(D::AlreadySent);
        // Another host name, say: the address has not gone out for it.
        QTest::newRow("sent, same address, other settings") << DdnsVerdict::Updated << 60LL << true << false << int(D::Yes);
        QTest::newRow("sent, new address") << DdnsVerdict::Unchanged << 60LL << false << true << int(D::Yes);
        // The limit is inclusive: at exactly 25 * 86400 = 2,160,000 seconds an unchanged address
        // is due again.
        QTest::newRow("sent 25 days ago") << DdnsVerdict::Updated << 25 * 86400LL << true << true << int(D::Yes);
        QTest::newRow("refused, days later") << DdnsVerdict::Stop << 40 * 86400LL << false << true << int(D::Stopped);
        QTest::newRow("refused, settings changed") << DdnsVerdict::Stop << 60LL << false << false << int(D::Yes);
        // New settings lift a refusal but not this pause: 1,740 seconds is still Waiting though
        // the settings differ, while 1,800 is due. The Retry rows below show the same with 240 and
        // 300 seconds.
        QTest::newRow("911, 29 minutes") << DdnsVerdict::Wait << 29 * 60LL << false << false << int(D::Waiting);
        QTest::newRow("911, 30 minutes") << DdnsVerdict::Wait << 30 * 60LL << false << true << int(D::Yes);
        QTest::newRow("no answer, 4 minutes") << DdnsVerdict::Retry << 4 * 60LL << false << false << int(D::Pacing);
        QTest::newRow("no answer, 5 minutes") << DdnsVerdict::Retry << 5 * 60LL << true << true << int(D::Yes);
        // A negative elapsed time must not count as "not yet over", or an entry would stay blocked
        // until the clock caught up with the recorded time.
        QTest::newRow("911, clock set back a day") << DdnsVerdict::Wait << -86400LL << true << true << int(D::Yes);
        QTest::newRow("no answer, clock set back") << DdnsVerdict::Retry << -3600LL << true << true << int(D::Yes);
    }

    void what_is_due() {
        QFETCH(DdnsVerdict, last);
        QFETCH(qint64, later);
        QFETCH(bool, same_address);
        QFETCH(bool, same_settings);
        QFETCH(int, due);
        DdnsEntryState state;
        ddns_rules::record(state, result_of(last), QStringLiteral("fp1"), QStringLiteral("192.0.2.1"), kNow);
        const QString ip = same_address ? QStringLiteral("192.0.2.1") : QStringLiteral("192.0.2.2");
        QCOMPARE(int(ddns_rules::due(state, same_settings ? QStringLiteral("fp1") : QStringLiteral("fp2"), ip, kNow.addSecs(later))),
                 due);
    }

    void a_success_clears_stop_wait_and_pace() {
        DdnsEntryState state;
        for (DdnsVerdict v : {DdnsVerdict::Stop, DdnsVerdict::Wait, DdnsVerdict::Retry})
            ddns_rules::record(state, result_of(v), QStringLiteral("fp"), QStringLiteral("192.0.2.1"), kNow);
        // The success is for .9 and the question is about .10, because asking about .9 would
        // answer AlreadySent and hide a leftover stop, wait or pace. All records carry kNow, so no
        // time has passed that could have ended the pauses.
        ddns_rules::record(state, result_of(DdnsVerdict::Updated), QStringLiteral("fp"), QStringLiteral("192.0.2.9"), kNow);
        QCOMPARE(ddns_rules::due(state, QStringLiteral("fp"), QStringLiteral("192.0.2.10"), kNow), ddns_rules::Due::Yes);
        QCOMPARE(state.sent_ip, QStringLiteral("192.0.2.9"));
        // A record written before the settings were kept with it counts as sent for any.
        state.sent_for.clear();
        QCOMPARE(ddns_rules::due(state, QStringLiteral("other"), QStringLiteral("192.0.2.9"), kNow), ddns_rules::Due::AlreadySent);
    }

    void the_file_keeps_every_field_and_other_sections() {
        QTemporaryDir dir;
        DdnsStateStore store(dir.path());
        DdnsEntryState written;
        ddns_rules::record(written, result_of(DdnsVerdict::Updated), QStringLiteral("fp"), QStringLiteral("192.0.2.1"), kNow);
        // Recording a wait on top of a success fills both the sent fields and the pause fields, so
        // the comparison after reading covers them together. The answer holds " = " and "[x]",
        // which look like the file's own key and section syntax.
        ddns_rules::record(written, DdnsResult::whole(DdnsVerdict::Wait, QStringLiteral("911 = [x]"), {}), QStringLiteral("fp"),
                           QStringLiteral("192.0.2.2"), kNow);
        QVERIFY(store.update_entry(QStringLiteral("ddns.1"), [&](DdnsEntryState& s) { s = written; }).isEmpty());
        QVERIFY(store.set_command_ip(QStringLiteral("192.0.2.3")).isEmpty());
        QVERIFY(store.update_entry(QStringLiteral("ddns.2"), [](DdnsEntryState& s) { s.sent_ip = QStringLiteral("1.1.1.1"); }).isEmpty());
        QCOMPARE(store.entry(QStringLiteral("ddns.1")), written);
        QCOMPARE(store.command_ip(), QStringLiteral("192.0.2.3"));
        QCOMPARE(store.entry(QStringLiteral("ddns.2")).sent_ip, QStringLiteral("1.1.1.1"));
        QCOMPARE(store.entry(QStringLiteral("ddns.9")), DdnsEntryState{});
        // What the providers answered is only for the owner's eyes.
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(store.path()).constData(), &status), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions to
        // compare with 0600.
        QCOMPARE(status.st_mode & 0777, 0600u);
    }

    // A value with line breaks (a transfer error's text, say) stays on its own line: it never
    // adds a section or a key to the file.
    void a_value_never_leaves_its_line() {
        QTemporaryDir dir;
        DdnsStateStore store(dir.path());
        QVERIFY(store.update_entry(QStringLiteral("ddns.1"), [](DdnsEntryState& s) {
            // Each break character becomes one space: "\r\n" turns into two and a lone "\n" into
            // one, which is why the expected text below has a double space only after "broken".
            s.result = QStringLiteral("broken\r\n[ddns.9]\nsent_ip = 192.0.2.99\nstopped_for = x");
        }).isEmpty());
        QCOMPARE(store.entry(QStringLiteral("ddns.9")), DdnsEntryState{});
        const DdnsEntryState kept = store.entry(QStringLiteral("ddns.1"));
        QCOMPARE(kept.result, QStringLiteral("broken  [ddns.9] sent_ip = 192.0.2.99 stopped_for = x"));
        QVERIFY(kept.stopped_for.isEmpty());
    }

    // A full disk, or the lock kept by another program beyond its wait: the store still says
    // what it recorded, until the file holds a later result.
    void what_could_not_be_written_is_kept_in_memory() {
        QTemporaryDir dir;
        DdnsStateStore store(dir.path());
        // A directory under the file's name makes writing fail whoever runs the test, whereas
        // permission bits would not stop root.
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(DdnsStateStore::kFileName)));
        const auto refused = [](const QDateTime& at) {
            return [at](DdnsEntryState& s) { ddns_rules::record(s, result_of(DdnsVerdict::Stop), QStringLiteral("fp"), QStringLiteral("192.0.2.1"), at); };
        };
        QVERIFY(!store.update_entry(QStringLiteral("ddns.1"), refused(kNow)).isEmpty());
        QCOMPARE(store.entry(QStringLiteral("ddns.1")).stopped_for, QStringLiteral("fp"));
        // A second store on the same folder knows nothing of the refusal, so the first one
        // answered from its own memory and not from disk.
        QCOMPARE(DdnsStateStore(dir.path()).entry(QStringLiteral("ddns.1")), DdnsEntryState{});

        QVERIFY(QDir(dir.path()).rmdir(QString::fromLatin1(DdnsStateStore::kFileName)));
        // flock belongs to the open file description, so this separate open conflicts with the
        // store's own even inside one process.
        const int held = ::open(QFile::encodeName(store.lock_path()).constData(), O_RDWR | O_CREAT, 0644);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        QVERIFY(!store.update_entry(QStringLiteral("ddns.2"), refused(kNow)).isEmpty());
        ::close(held);
        QCOMPARE(store.entry(QStringLiteral("ddns.2")).stopped_for, QStringLiteral("fp"));

        // Another program's later success.
        DdnsStateStore other(dir.path());
        QVERIFY(other.update_entry(QStringLiteral("ddns.1"), [](DdnsEntryState& s) {
            // 60 seconds later than the refusal held in memory, so the file's record is the newer
            // one and must win in the first store too.
            ddns_rules::record(s, result_of(DdnsVerdict::Updated), QStringLiteral("fp"), QStringLiteral("192.0.2.1"), kNow.addSecs(60));
        }).isEmpty());
        QVERIFY(store.entry(QStringLiteral("ddns.1")).stopped_for.isEmpty());
        QCOMPARE(store.entry(QStringLiteral("ddns.1")).sent_ip, QStringLiteral("192.0.2.1"));
    }

    // Two programs on the same folder, each adding to its own section as fast as it can: no
    // result of either goes missing.
    void two_writers_never_lose_each_others_results() {
        QTemporaryDir dir;
        const QString folder = dir.path();
        constexpr int kRounds = 150;
        const auto write_rounds = [folder](const QString& section) {
            // The store is built inside the lambda, hence after the fork: the processes share the
            // folder but no store object and no open lock.
            DdnsStateStore store(folder);
            for (int i = 1; i <= kRounds; ++i) {
                const QString error = store.update_entry(section, [i](DdnsEntryState& s) {
                    // The count is read back and raised inside the callback, so it only reaches
                    // 150 if reading and writing happen under one lock. A round that started from
                    // stale content would leave a lower number in one of the sections.
                    const int before = s.result.isEmpty() ? 0 : s.result.toInt();
                    s.result = QString::number(before + 1);
                    (void)i;
                });
                if (!error.isEmpty()) return 1;
            }
            return 0;
        };
        const pid_t child = ::fork();
        // _exit ends the child without running the exit handlers or flushing the output buffers it
        // inherited from the test program; its status carries the lambda's result to waitpid.
        if (child == 0) ::_exit(write_rounds(QStringLiteral("ddns.2")));
        QCOMPARE(write_rounds(QStringLiteral("ddns.1")), 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        DdnsStateStore store(folder);
        QCOMPARE(store.entry(QStringLiteral("ddns.1")).result, QString::number(kRounds));
        QCOMPARE(store.entry(QStringLiteral("ddns.2")).result, QString::number(kRounds));
    }

    void a_writer_waits_for_the_lock() {
        QTemporaryDir dir;
        DdnsStateStore store(dir.path());
        const int held = ::open(QFile::encodeName(store.lock_path()).constData(), O_RDWR | O_CREAT, 0644);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        // Set in the writer's thread and read in the test's, hence atomic.
        std::atomic<bool> done = false;
        QThread* writer = QThread::create([&] {
            store.update_entry(QStringLiteral("ddns.1"), [](DdnsEntryState& s) { s.sent_ip = QStringLiteral("192.0.2.1"); });
            done = true;
        });
        writer->start();
        // 200 ms gives the writer time to reach the lock. Neither the flag nor the file may exist
        // afterwards, so nothing is written before the lock is held.
        QTest::qWait(200);
        QVERIFY(!done);
        QVERIFY(!QFile::exists(store.path()));
        ::close(held);
        QTRY_VERIFY(done);
        // The flag is set before the thread has ended, and a QThread must not be deleted while it
        // still runs.
        writer->wait();
        delete writer;
        QCOMPARE(store.entry(QStringLiteral("ddns.1")).sent_ip, QStringLiteral("192.0.2.1"));
    }
};

// The class is declared in a .cpp, so its moc output has to be included here for the slots to be
// found.
QTEST_GUILESS_MAIN(TestDdnsState)
#include "test_ddns_state.moc"
