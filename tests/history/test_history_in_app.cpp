/*
 * Drives the history from three sides and then reads the database it leaves on disk: the app with
 * its window running in this process, a copy of the program run as a child with --history, and
 * HistoryRecorder on its own. A test first prepares its folder or the checker's reply, then starts
 * a cycle or records a row, and polls with the QTRY macros, since rows are written on another
 * thread. The helpers open the database anew at each look and so see what has been committed, not
 * what the app holds in memory. The same looks show what a failing history must leave alone: the
 * address shown, the saved state and the exit code.
 */
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <sqlite3.h>

#include "acquisition/acquisition.h"
#include "app/once_query.h"
#include "core/extended_settings_file.h"
#include "history/history_database.h"
#include "history/history_recorder.h"
#include "history/history_writer.h"
#include "support/history_rows.h"
#include "support/program_copy.h"
#include "support/running_app.h"
#include "ui/main_window.h"

namespace {

const QString kDb = HistoryDatabase::kFileName;

// Linux keeps one directory per thread under /proc/self/task, so the number of entries is the
// number of threads at this moment. A thread about to end may still be counted, so callers poll
// for the expected number.
int threads_of_this_process() { return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// A missing, a refused and an empty database all give an empty list, and an error in the middle of
// the reading is dropped while the rows read so far are kept. This suits polling: as long as the
// app has not made the file, a look simply finds nothing. A test that needs the reason of a
// failure has to open the database itself.
QList<HistoryRow> rows_in(const QString& folder) {
    QList<HistoryRow> rows;
    HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(folder);
    if (opened.database)
        opened.database->for_each({}, [&rows](const HistoryRow& row) {
            rows.append(row);
            return true;
        });
    return rows;
}

QStringList outcomes_in(const QString& folder) {
    QStringList words;
    for (const HistoryRow& row : rows_in(folder)) words.append(history_outcome::word(row.outcome));
    return words;
}

// Counts occurrences of the word, not line breaks. A message counts as one only while it holds the
// word once, as the two messages expected below do, so rewording them can change these counts.
int history_lines(const QString& log) {
    return static_cast<int>(log.count(QStringLiteral("履歴")));
}

// The reply is set in the constructor, before a test calls start(), so the first cycle already
// finds an address. Tests that want another answer change the checker afterwards.
struct App : RunningApp {
    App() { checker.set_mode(CheckerServer::Mode::Answer); checker.set_reply(checker_page_with(QStringLiteral("198.51.100.1"))); }
    bool shown(const QString& address) { return window().ip_cap_text() == address; }
};

}  // namespace

class TestHistoryInApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Three cycles run, and the rows of one are awaited before the next begins, so the rows stand
    // in the order of the steps: one ok, one no_address, then those of the cycle that gives up.
    void every_outcome_of_a_cycle_is_a_row() {
        App a;
        QVERIFY(a.start());
        QTRY_VERIFY(a.shown(QStringLiteral("198.51.100.1")));
        QTRY_COMPARE(outcomes_in(a.folder()), QStringList{QStringLiteral("ok")});
        HistoryRow first = rows_in(a.folder()).value(0);
        QCOMPARE(first.service, QStringLiteral("UGTOP"));
        QCOMPARE(first.address, QStringLiteral("198.51.100.1"));
        // Equality to the millisecond holds because the app takes its time from the test's clock,
        // which stands still until it is advanced.
        QCOMPARE(first.time_ms, a.clock.now().toMSecsSinceEpoch());

        // A page without an address: the cycle ends, and the next asks 診断くん.
        a.checker.set_reply(QStringLiteral("<html>nothing here</html>"));
        a.clock.advance_seconds(1800);
        a.app->acquisition().start_acquisition();
        QTRY_COMPARE(outcomes_in(a.folder()), (QStringList{QStringLiteral("ok"), QStringLiteral("no_address")}));

        // Nobody answers: four retries, then the cycle gives up.
        a.checker.close();
        a.app->acquisition().start_acquisition();
        // A first try and four retries make five rows on top of the two already there: 2 + 5 = 7.
        // The last try is the one recorded as gave_up, which leaves four no_answer rows, not five.
        QTRY_COMPARE(outcomes_in(a.folder()).size(), 7);
        const QList<HistoryRow> rows = rows_in(a.folder());
        QCOMPARE(outcomes_in(a.folder()).mid(2), (QStringList{"no_answer", "no_answer", "no_answer", "no_answer", "gave_up"}));
        // Retries stay with the service their cycle began with; going on to another one happens
        // between cycles. So all five rows name the service that follows UGTOP.
        for (const HistoryRow& row : rows.mid(2)) {
            QCOMPARE(row.service, QStringLiteral("診断くん"));
            QVERIFY(row.address.isEmpty());
        }
        QCOMPARE(rows[1].service, QStringLiteral("UGTOP"));
        QCOMPARE(history_lines(a.window().log_text()), 0);
    }

    // The settings file is written and closed before start(), so the switch is in place before the
    // first cycle. Once the address is shown, that cycle has had its result, and even the database
    // file must be absent, not merely empty.
    void a_history_switched_off_writes_nothing() {
        App a;
        QFile conf(a.path(extended_settings_file::kFileName));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[history]\nenabled = 0\n");
        conf.close();
        QVERIFY(a.start());
        QTRY_VERIFY(a.shown(QStringLiteral("198.51.100.1")));
        QVERIFY(!QFile::exists(a.path(kDb)));
    }

    // A directory bearing the database's name makes the failure certain without touching
    // permissions, which would not stop a test run as root. The failure may cost one log line and
    // nothing else: the address is shown and saved, the exit code is 0 and no message box appears.
    void a_write_that_fails_leaves_the_cycle_and_the_settings() {
        App a;
        QVERIFY(QDir(a.folder()).mkdir(kDb));  // no database can be made there
        QVERIFY(a.start());
        QTRY_VERIFY(a.shown(QStringLiteral("198.51.100.1")));
        QTRY_COMPARE(history_lines(a.window().log_text()), 1);
        QVERIFY(a.window().log_text().contains(QStringLiteral("履歴を書き込めませんでした: ")));
        QCOMPARE(a.ctx().state.last_ip, QStringLiteral("198.51.100.1"));
        // The state in memory was checked just above; from here on it is the saved one that
        // counts. The first argument of the finished signal is the exit code.
        a.app->shutdown(AdrioApp::EndCause::WindowClosed);
        QCOMPARE(a.finished->size(), 1);
        QCOMPARE(a.finished->at(0).at(0).toInt(), 0);
        QCOMPARE(a.saved_state().last_ip, QStringLiteral("198.51.100.1"));
        QVERIFY(a.platform.boxes.isEmpty());
    }

    // The file is 5000 bytes of one letter, so it lacks even the header of an SQLite database. The
    // app must start over by itself and still record the row of its first cycle.
    void a_corrupt_file_is_moved_aside_with_one_line() {
        App a;
        QFile garbage(a.path(kDb));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(5000, '\x42'));
        garbage.close();
        QVERIFY(a.start());
        QTRY_VERIFY(a.shown(QStringLiteral("198.51.100.1")));
        QTRY_COMPARE(outcomes_in(a.folder()), QStringList{QStringLiteral("ok")});
        QTRY_COMPARE(history_lines(a.window().log_text()), 1);
        // The suffix is a date and a time, 2002-11-12 13:15:12, taken from the test's clock and
        // not the system's. That is why the whole name can be spelled out here.
        QVERIFY(a.window().log_text().contains(
            QStringLiteral("history.sqlite3 が壊れていたため history.sqlite3.broken-20021112-131512 に移し、新しい履歴を始めました。")));
        // The same 5000 bytes as written above: the old file is kept whole under its new name.
        QCOMPARE(QFile(a.path(QStringLiteral("history.sqlite3.broken-20021112-131512"))).size(), 5000);
        a.app->shutdown(AdrioApp::EndCause::WindowClosed);
        QCOMPARE(a.finished->at(0).at(0).toInt(), 0);
        QCOMPARE(a.saved_state().last_ip, QStringLiteral("198.51.100.1"));
    }

    // The app is shut down before OnceQuery works in the same folder, so a second row could come
    // only from the query. Exit code 0 shows that the query did succeed, so the count does not
    // stay at 1 merely because it failed.
    void once_writes_no_row() {
        App a;
        QVERIFY(a.start());
        QTRY_COMPARE(rows_in(a.folder()).size(), 1);
        a.app->shutdown(AdrioApp::EndCause::WindowClosed);
        const OnceQuery::Outcome outcome = OnceQuery(a.folder(), a.clock, QStringLiteral("UGTOP"), a.endpoints()).run();
        QCOMPARE(outcome.exit_code, 0);
        QCOMPARE(rows_in(a.folder()).size(), 1);
    }

    void the_command_line_reads_a_history_being_written() {
        ProgramCopy copy;
        QVERIFY(copy.run({QStringLiteral("--history")}));
        QCOMPARE(copy.process.exitCode(), 1);  // no database yet
        QVERIFY(!QFile::exists(copy.path(kDb)));

        const QDateTime start(QDate(2026, 4, 1), QTime(9, 0), Qt::OffsetFromUTC, 9 * 3600);
        // This row is written before the thread starts, so the first data line is known in each
        // run below, however far the writer has come. It is also why the counter begins at 1.
        QVERIFY(write_history(copy.folder(), {history_row(start, HistoryOutcome::Ok, QStringLiteral("198.51.100.1"), QStringLiteral("診断くん"))}));
        std::atomic<bool> stop{false};
        std::atomic<int> written{1};
        // The HistoryWriter lives and ends inside the thread, so after join() it is closed and the
        // counter is final. Every fifth row, i = 5, 10 and so on, is a failure without an address.
        // The limit on i ends the loop even if stop were never set.
        std::thread writer([&] {
            HistoryWriter w(copy.folder(), [](const QString&) {});
            for (int i = 1; !stop && i < 100000; ++i)
                if (w.write(history_row(start.addSecs(60 * i), i % 5 ? HistoryOutcome::Ok : HistoryOutcome::NoAnswer,
                                        i % 5 ? QStringLiteral("198.51.100.1") : QString())))
                    ++written;
        });
        int seen = 0;
        for (int run = 0; run < 5; ++run) {
            QVERIFY(copy.run({QStringLiteral("--history"), QStringLiteral("--csv")}));
            QCOMPARE(copy.process.exitCode(), 0);
            const QStringList lines = copy.output().split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.value(0), QStringLiteral("time,family,service,outcome,address,ms,changed"));
            QCOMPARE(lines.value(1), QStringLiteral("2026-04-01T09:00:00+09:00,4,診断くん,ok,198.51.100.1,40,0"));
            // One line is the header, hence the minus one. Between two runs rows may be added but
            // none may vanish; an equal number is fine, as the writer may not have got further.
            QVERIFY(lines.size() - 1 >= seen);
            seen = static_cast<int>(lines.size()) - 1;
        }
        stop = true;
        writer.join();
        QVERIFY(seen > 1);  // it read while rows were coming

        const int total = written;
        QCOMPARE(rows_in(copy.folder()).size(), total);
        QVERIFY(copy.run({QStringLiteral("--history"), QStringLiteral("--since"), QStringLiteral("2026-04-01T09:02:00+09:00")}));
        QCOMPARE(copy.process.exitCode(), 0);
        const QStringList lines = copy.output().split(u'\n', Qt::SkipEmptyParts);
        // The period includes its start: the rows of 09:00 and 09:01 fall out and that of 09:02
        // comes first. With 10 rows in all, 8 lines are printed, and none is a header, which only
        // the CSV has.
        QCOMPARE(lines.size(), total - 2);
        QCOMPARE(lines.value(0), QStringLiteral("2026-04-01T09:02:00+09:00\t4\tipify\tok\t198.51.100.1\t40\t0"));
        QCOMPARE(rows_in(copy.folder()).size(), total);  // reading wrote nothing
        // There is no month 13. An argument that cannot be understood ends with 2, distinct from
        // the 1 for a history that cannot be read.
        QVERIFY(copy.run({QStringLiteral("--history"), QStringLiteral("--since"), QStringLiteral("2026-13-01")}));
        QCOMPARE(copy.process.exitCode(), 2);
    }

    // Tried in both output forms for each kind of unreadable file. Exactly one line break in the
    // errors means one message, however many steps of the reading the damage might upset.
    void the_command_line_refuses_a_file_that_is_no_history() {
        QFETCH(int, unreadable);
        ProgramCopy copy;
        QVERIFY(write_unreadable_history(copy.folder(), UnreadableHistory(unreadable)));
        for (const QStringList& arguments : {QStringList{QStringLiteral("--history")}, QStringList{QStringLiteral("--history"), QStringLiteral("--csv")}}) {
            QVERIFY2(copy.run(arguments), "it ended by a signal");
            QCOMPARE(copy.process.exitCode(), 1);
            const QString errors = copy.errors();
            QVERIFY2(errors.startsWith(QStringLiteral("履歴を読めません: ")), qPrintable(errors));
            QCOMPARE(errors.count(u'\n'), 1);
        }
    }
    void the_command_line_refuses_a_file_that_is_no_history_data() { add_unreadable_history_rows(); }

    // The rows go out as they are read: the memory of a long history is that of a short one.
    void the_command_line_streams_the_rows() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizers' allocator keeps heaps of its own");
#endif
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 9 * 3600);
        // Gives the program's peak resident memory in KiB, or -1 when writing the rows, running
        // the measurement or counting the lines fails. The caller's check for values above zero
        // catches that.
        const auto peak_kib = [&start](int rows) -> qint64 {
            ProgramCopy copy;
            QList<HistoryRow> written;
            for (int i = 0; i < rows; ++i)
                written.append(history_row(start.addSecs(60LL * i), HistoryOutcome::Ok, QStringLiteral("198.51.100.%1").arg(i / 1000 % 250 + 1)));
            if (!write_history(copy.folder(), written)) return -1;
            // The peak of the program alone: Python's own is not its children's.
            QProcess measure;
            // Python takes the lines as they come, so the program never stalls on a full pipe. It
            // must wait for the child before asking, because RUSAGE_CHILDREN covers only children
            // already waited for; ru_maxrss is in KiB on Linux.
            measure.start(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import resource, subprocess, sys\n"
                                                                "child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)\n"
                                                                "lines = sum(1 for _ in child.stdout)\n"
                                                                "child.wait()\n"
                                                                "print(lines, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)"),
                           copy.program(), QStringLiteral("--history"), QStringLiteral("--csv")});
            if (!measure.waitForFinished(kWaitMs) || measure.exitCode() != 0) return -1;
            const QStringList figures = QString::fromLatin1(measure.readAllStandardOutput()).split(u' ');
            if (figures.value(0).toInt() != rows + 1) return -1;
            return figures.value(1).trimmed().toLongLong();
        };
        const qint64 few = peak_kib(1000);
        const qint64 many = peak_kib(300000);
        QVERIFY(few > 0 && many > 0);
        // A line here takes about 55 bytes, so keeping the 299000 further rows even as plain text
        // would add some 16 MB. The 2048 KiB allow for chance differences but not for that.
        QVERIFY2(many - few < 2048, qPrintable(QStringLiteral("%1 KiB for 1000 rows, %2 KiB for 300 000").arg(few).arg(many)));
    }

    // Rows that cannot be written are a failure, not a success with nothing written.
    void the_command_line_says_when_the_rows_cannot_be_written() {
        ProgramCopy copy;
        QVERIFY(write_history(copy.folder(), {history_row(QDateTime(QDate(2026, 4, 1), QTime(9, 0)), HistoryOutcome::Ok, QStringLiteral("198.51.100.1"))}));
        // Linux answers each write to /dev/full with "no space left". One row is so little that
        // buffered output meets the error only when it is flushed, so the exit code has to take
        // the last flush into account.
        copy.process.setStandardOutputFile(QStringLiteral("/dev/full"));
        QVERIFY(copy.run({QStringLiteral("--history"), QStringLiteral("--csv")}));
        QCOMPARE(copy.process.exitCode(), 1);
        QVERIFY(copy.errors().startsWith(QStringLiteral("履歴を書き出せませんでした: ")));
    }

    // Each row names its family right after its time, in the table and in the CSV.
    void the_command_line_prints_the_family_after_the_time() {
        ProgramCopy copy;
        const QDateTime start(QDate(2026, 4, 1), QTime(9, 0), Qt::OffsetFromUTC, 9 * 3600);
        HistoryRow six = history_row(start.addSecs(1), HistoryOutcome::Ok, QStringLiteral("2001:db8:5::25"), QStringLiteral("wan0"), 0);
        six.family = 6;
        HistoryRow none = history_row(start.addSecs(1801), HistoryOutcome::NoAddress, {}, QStringLiteral("インターフェース"), 1);
        none.family = 6;
        QVERIFY(write_history(copy.folder(), {history_row(start, HistoryOutcome::Ok, QStringLiteral("198.51.100.1")), six,
                                              history_row(start.addSecs(1800), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")), none}));
        QVERIFY(copy.run({QStringLiteral("--history")}));
        QCOMPARE(copy.process.exitCode(), 0);
        // An empty address still takes its place, seen as two tabs in a row, so the columns can be
        // counted on. No row is marked as changed: the second IPv4 address equals the first, and
        // the IPv6 address has none before it.
        QCOMPARE(copy.output(), QStringLiteral("2026-04-01T09:00:00+09:00\t4\tipify\tok\t198.51.100.1\t40\t0\n"
                                              "2026-04-01T09:00:01+09:00\t6\twan0\tok\t2001:db8:5::25\t0\t0\n"
                                              "2026-04-01T09:30:00+09:00\t4\tipify\tok\t198.51.100.1\t40\t0\n"
                                              "2026-04-01T09:30:01+09:00\t6\tインターフェース\tno_address\t\t1\t0\n"));
        QVERIFY(copy.run({QStringLiteral("--history"), QStringLiteral("--csv")}));
        QCOMPARE(copy.process.exitCode(), 0);
        QCOMPARE(copy.output().split(u'\n').mid(0, 3),
                 (QStringList{"time,family,service,outcome,address,ms,changed", "2026-04-01T09:00:00+09:00,4,ipify,ok,198.51.100.1,40,0",
                              "2026-04-01T09:00:01+09:00,6,wan0,ok,2001:db8:5::25,0,0"}));
    }

    void the_recorder_hands_rows_to_its_thread_and_back() {
        // Writing from the window's thread is a hand-over; the row is written on another.
        QTemporaryDir dir;
        QStringList log;
        // The folder and the log are declared before the recorder and so outlive it; its callback
        // holds a reference to the log.
        HistoryRecorder recorder(dir.path(), [&log](const QString& line) { log.append(line); });
        QSignalSpy done(&recorder, &HistoryRecorder::row_done);
        const QDateTime t(QDate(2026, 4, 1), QTime(9, 0));
        for (int i = 0; i < 50; ++i) recorder.record(history_row(t.addSecs(i), HistoryOutcome::NoAnswer));
        // The signal comes once per row, and the waiting macro runs the event loop that delivers
        // what another thread sends. Only after the fiftieth are the rows counted.
        QTRY_COMPARE(done.size(), 50);
        QCOMPARE(rows_in(dir.path()).size(), 50);
        QVERIFY(log.isEmpty());
    }

    void the_idle_recorder_keeps_no_thread() {
        // Between two rows the program holds no writer's thread; a reader open meanwhile keeps
        // working.
        QTemporaryDir dir;
        HistoryRecorder recorder(dir.path(), [](const QString&) {});
        QSignalSpy done(&recorder, &HistoryRecorder::row_done);
        const int threads_before = threads_of_this_process();
        const QDateTime t(QDate(2026, 4, 1), QTime(9, 0));
        // The second round shows that a worker which went away after the first row is replaced
        // when another row arrives. busy() is asked right after record(), before the event loop
        // has had a turn.
        for (int round = 0; round < 2; ++round) {
            recorder.record(history_row(t.addSecs(round), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")));
            QVERIFY(recorder.busy());
            QTRY_COMPARE(done.size(), round + 1);
            QTRY_VERIFY(!recorder.busy());
            QTRY_COMPARE(threads_of_this_process(), threads_before);
        }

        HistoryDatabase::Opened reader = HistoryDatabase::open_for_reading(dir.path());
        QVERIFY(reader.database);
        recorder.record(history_row(t.addSecs(5), HistoryOutcome::NoAnswer));
        QTRY_COMPARE(done.size(), 3);
        QTRY_VERIFY(!recorder.busy());
        // The reader was opened when there were two rows and sees the third without being opened
        // again.
        QCOMPARE(reader.database->count({}), 3);
        reader.database.reset();
    }

    // Another program keeps the database locked: the recorder goes without waiting for its
    // rows longer than its bound, and its worker writes them on its own once the lock is free,
    // telling nothing to a recorder that is gone.
    void going_waits_for_the_rows_no_longer_than_its_bound() {
        QTemporaryDir dir;
        QStringList log;
        const QDateTime t(QDate(2026, 4, 1), QTime(9, 0));
        {
            // This first recorder makes the database and its table, so the other connection has
            // something to lock. It is gone before the lock is taken.
            HistoryRecorder first(dir.path(), [](const QString&) {});
            QSignalSpy done(&first, &HistoryRecorder::row_done);
            first.record(history_row(t, HistoryOutcome::Ok, QStringLiteral("198.51.100.1")));
            QTRY_COMPARE(done.size(), 1);
        }
        sqlite3* other_program = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(QDir(dir.path()).filePath(HistoryDatabase::kFileName)).constData(),
                              &other_program),
                 SQLITE_OK);
        // The open transaction keeps SQLite's single write lock until the COMMIT below; until then
        // no other connection can write.
        QCOMPARE(sqlite3_exec(other_program, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        QElapsedTimer taken;
        {
            auto recorder = std::make_unique<HistoryRecorder>(dir.path(), [&log](const QString& line) { log.append(line); });
            // Each row waits for the lock as long as SQLite is told to, two seconds.
            for (int i = 1; i <= 5; ++i) recorder->record(history_row(t.addSecs(i), HistoryOutcome::NoAnswer));
            // Timing begins after the rows are handed over, so it measures the destructor alone.
            // Waiting out the lock for five rows would take 5 × 2 = 10 seconds; ending in less
            // than 5 shows that it did not.
            taken.start();
            recorder.reset();
        }
        QVERIFY2(taken.elapsed() < 5000, qPrintable(QString::number(taken.elapsed())));

        QCOMPARE(sqlite3_exec(other_program, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other_program);
        // One row from the first recorder and five from the one already destroyed: none is lost by
        // going early.
        QTRY_COMPARE(rows_in(dir.path()).size(), 6);
        // The worker has let go of everything: no descriptor of the process names the database.
        const QString database = QFileInfo(QDir(dir.path()).filePath(HistoryDatabase::kFileName)).canonicalFilePath();
        // The links in /proc/self/fd hold resolved paths, hence the canonical path for comparison.
        // Matching only the beginning also finds the -wal and -shm files, whose names start with
        // that of the database.
        const auto database_open = [&database] {
            const QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
                if (QFileInfo(fds.filePath(fd)).symLinkTarget().startsWith(database)) return true;
            return false;
        };
        // The last row can be visible a moment before the worker closes its connection, so this is
        // polled too. The log is looked at only afterwards, when the worker has finished with the
        // database.
        QTRY_VERIFY(!database_open());
        QVERIFY2(log.isEmpty(), qPrintable(log.join(u'\n')));
    }
};

QTEST_MAIN(TestHistoryInApp)
#include "test_history_in_app.moc"
