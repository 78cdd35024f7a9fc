/*
 * Checks the history's storage without the app: what HistoryWriter puts into the SQLite file, what
 * HistoryDatabase reads back as rows, bands, failures and summaries, and how history_csv turns
 * rows into text. A typical test writes rows at fixed times into a temporary folder, opens it for
 * reading and compares. Other tests prepare the file by hand, as an older table, a damaged file,
 * loose permissions or a full disk, and expect the writer to cope with at most a line or two in
 * its log. Row times are given by the tests, and they also decide when old rows are cut and what a
 * damaged file is renamed to.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include "history/history_csv.h"
#include "history/history_database.h"
#include "history/history_writer.h"
#include "support/child_process.h"
#include "support/history_rows.h"

namespace {

// A fixed offset of nine hours instead of the machine's zone keeps the expected texts the same
// everywhere. In milliseconds since 1970 this is 1775001600000, the number used in the raw SQL
// below.
const QDateTime kStart(QDate(2026, 4, 1), QTime(9, 0), Qt::OffsetFromUTC, 9 * 3600);

// A database that cannot be opened gives an empty list, and the text for_each returns on an error
// is dropped, so this is for files expected to be readable.
QList<HistoryRow> all_rows(const QString& folder) {
    QList<HistoryRow> rows;
    HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(folder);
    if (!opened.database) return rows;
    opened.database->for_each({}, [&rows](const HistoryRow& row) {
        rows.append(row);
        return true;
    });
    return rows;
}

// The order of the members matters: the log is constructed before the writer and destroyed after
// it, so a line reported at either end still has a place to go. The callback holds this object's
// address, so the object must stay where it was made.
struct Writer {
    QStringList log;
    HistoryWriter writer;
    explicit Writer(const QString& folder) : writer(folder, [this](const QString& line) { log.append(line); }) {}
};

}  // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The changed flag is not handed in but worked out on writing, against the last address
    // obtained. The third to last row tests the gap: failures come between two equal addresses and
    // must not make the second one a change.
    void rows_come_back_as_written_with_their_changes() {
        QTemporaryDir dir;
        Writer w(dir.path());
        const QList<HistoryRow> written{
            history_row(kStart, HistoryOutcome::Ok, QStringLiteral("198.51.100.1"), QStringLiteral("UGTOP"), 35),
            history_row(kStart.addSecs(1800), HistoryOutcome::NoAnswer, {}, QStringLiteral("診断くん"), 10000),
            history_row(kStart.addSecs(1802), HistoryOutcome::GaveUp, {}, QStringLiteral("診断くん"), 10000),
            history_row(kStart.addSecs(3600), HistoryOutcome::NoAddress, {}, QStringLiteral("ipify"), 80),
            history_row(kStart.addSecs(5400), HistoryOutcome::Ok, QStringLiteral("198.51.100.1"), QStringLiteral("ipify"), 41),
            history_row(kStart.addSecs(7200), HistoryOutcome::Ok, QStringLiteral("203.0.113.31"), QStringLiteral("ipify"), 42),
        };
        for (const HistoryRow& row : written) QVERIFY(w.writer.write(row));
        QVERIFY(w.log.isEmpty());
        const QList<HistoryRow> read = all_rows(dir.path());
        QCOMPARE(read.size(), written.size());
        // The first address is no change, the same one after failures neither, another one is.
        const QList<bool> changed{false, false, false, false, false, true};
        for (int i = 0; i < read.size(); ++i) {
            HistoryRow expected = written[i];
            // The database gives out the ids, so they are copied from the row read; all other
            // fields have to match what was written.
            expected.id = read[i].id;
            expected.changed = changed[i];
            QCOMPARE(read[i], expected);
        }
        // The offset is stored with the time, so a row shows the clock time of the place where it
        // was written, whatever zone the reader is in.
        QCOMPARE(read[0].local_time().toString(Qt::ISODate), QStringLiteral("2026-04-01T09:00:00+09:00"));
        // The header's read and write versions say WAL.
        QFile file(dir.filePath(HistoryDatabase::kFileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(20).mid(18), QByteArray("\x02\x02"));
    }

    // A database of the version before rows had a family: readable as it is, and on the first
    // write it gains the column, its rows kept as IPv4 ones.
    void an_older_database_gains_the_family_column_and_keeps_its_rows() {
        QTemporaryDir dir;
        {
            // The old table is made with plain SQL, since the current code would add the family
            // column. Its two rows are at kStart and 1800 seconds later, the second marked as a
            // change.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(dir.filePath(HistoryDatabase::kFileName)).constData(), &db), SQLITE_OK);
            const char* old =
                "CREATE TABLE attempts (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, utc_offset INTEGER NOT NULL,"
                " service TEXT NOT NULL, outcome TEXT NOT NULL, address TEXT NOT NULL, ms INTEGER NOT NULL,"
                " changed INTEGER NOT NULL);"
                "CREATE INDEX attempts_by_time ON attempts (time);"
                "INSERT INTO attempts (time, utc_offset, service, outcome, address, ms, changed) VALUES"
                " (1775001600000, 32400, 'ipify', 'ok', '198.51.100.1', 35, 0),"
                " (1775003400000, 32400, 'UGTOP', 'ok', '203.0.113.31', 41, 1);";
            QCOMPARE(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        // Reading comes first and on its own: it must cope with the missing column and supply 4 as
        // the family, without a writer having touched the file.
        QList<HistoryRow> read = all_rows(dir.path());
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[1].address, QStringLiteral("203.0.113.31"));
        QCOMPARE(read[1].family, 4);

        Writer w(dir.path());
        // Both new rows have the same time and are read back in the order written. The first
        // repeats the last address of the old rows, so that a writer which forgot them would be
        // caught setting or missing the wrong flag.
        HistoryRow same = history_row(kStart.addSecs(3600), HistoryOutcome::Ok, QStringLiteral("203.0.113.31"));
        HistoryRow six = history_row(kStart.addSecs(3600), HistoryOutcome::Ok, QStringLiteral("2001:db8::1"), QStringLiteral("eth0"), 0);
        six.family = 6;
        QVERIFY(w.writer.write(same));
        QVERIFY(w.writer.write(six));
        QVERIFY2(w.log.isEmpty(), qPrintable(w.log.join(u'\n')));
        read = all_rows(dir.path());
        QCOMPARE(read.size(), 4);
        QCOMPARE(read[0].time_ms, 1775001600000LL);
        QCOMPARE(read[0].service, QStringLiteral("ipify"));
        QCOMPARE(read[0].address, QStringLiteral("198.51.100.1"));
        QCOMPARE(read[1].service, QStringLiteral("UGTOP"));
        QVERIFY(read[1].changed);
        const QList<int> families{read[0].family, read[1].family, read[2].family, read[3].family};
        QCOMPARE(families, (QList<int>{4, 4, 4, 6}));
        QVERIFY(!read[2].changed);  // the old rows' last address is the one before it
        QVERIFY(!read[3].changed);  // the first of its family
    }

    // Each family is its own line of addresses: a change, a band, a failure of one is none of the other.
    void the_families_are_followed_apart() {
        QTemporaryDir dir;
        // Takes the row by value and returns the altered copy, so that a family can be set inside
        // the list; history_row() itself makes rows of family 4.
        const auto of = [](HistoryRow row, int family) {
            row.family = family;
            return row;
        };
        QList<HistoryRow> rows{
            of(history_row(kStart, HistoryOutcome::Ok, QStringLiteral("198.51.100.1")), 4),
            of(history_row(kStart.addSecs(1), HistoryOutcome::Ok, QStringLiteral("2001:db8::1")), 6),
            of(history_row(kStart.addSecs(1800), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")), 4),
            of(history_row(kStart.addSecs(1801), HistoryOutcome::Ok, QStringLiteral("2001:db8::2")), 6),
            of(history_row(kStart.addSecs(3600), HistoryOutcome::Ok, QStringLiteral("203.0.113.31")), 4),
            of(history_row(kStart.addSecs(3601), HistoryOutcome::NoAnswer), 6),
        };
        QVERIFY(write_history(dir.path(), rows));
        const QList<HistoryRow> read = all_rows(dir.path());
        QCOMPARE(read.size(), rows.size());
        QList<bool> changed;
        QList<int> families;
        for (const HistoryRow& row : read) {
            changed << row.changed;
            families << row.family;
        }
        QCOMPARE(changed, (QList<bool>{false, false, false, true, true, false}));
        QCOMPARE(families, (QList<int>{4, 6, 4, 6, 4, 6}));

        HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(dir.path());
        QVERIFY(opened.database);
        HistoryDatabase& db = *opened.database;
        const auto addresses = [](const QList<HistoryDatabase::Band>& bands) {
            QStringList out;
            for (const auto& band : bands) out << band.address;
            return out;
        };
        QCOMPARE(addresses(db.bands({})), (QStringList{"198.51.100.1", "203.0.113.31"}));
        QCOMPARE(addresses(db.bands({}, 6)), (QStringList{"2001:db8::1", "2001:db8::2"}));
        QCOMPARE(db.summary({}).attempts, 3);
        QCOMPARE(db.summary({}).changes, 1);
        QCOMPARE(db.summary({}, 6).attempts, 3);
        QCOMPARE(db.summary({}, 6).changes, 1);
        // The only failure is an IPv6 one, so IPv4 has none. The second argument is the length of
        // a slice in milliseconds, here an hour.
        QCOMPARE(db.failures({}, 3600 * 1000).size(), 0);
        QCOMPARE(db.failures({}, 3600 * 1000, 6).size(), 1);
    }

    // The name given has 10 + 2 + 1000 = 1012 characters. The carriage return and the line feed
    // each become a space, which is why two spaces stand before the x, and the rest is cut at the
    // limit.
    void a_service_name_is_kept_bounded_and_on_one_line() {
        QTemporaryDir dir;
        Writer w(dir.path());
        QVERIFY(w.writer.write(history_row(kStart, HistoryOutcome::NoAnswer, {}, QStringLiteral("https://a/\r\n") + QString(1000, u'x'))));
        const HistoryRow row = all_rows(dir.path()).value(0);
        QCOMPARE(row.service.size(), HistoryDatabase::kMaxServiceLength);
        QVERIFY(row.service.startsWith(QStringLiteral("https://a/  xx")));
    }

    void what_the_window_reads_of_a_period() {
        QTemporaryDir dir;
        const auto at = [](int hours) { return kStart.addSecs(hours * 3600); };
        QVERIFY(write_history(dir.path(), {
            history_row(at(0), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")),
            history_row(at(1), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")),
            history_row(at(2), HistoryOutcome::NoAnswer),
            history_row(at(2), HistoryOutcome::GaveUp, {}, QStringLiteral("UGTOP")),
            history_row(at(3), HistoryOutcome::Ok, QStringLiteral("203.0.113.31")),
            history_row(at(10), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")),
        }));
        HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(dir.path());
        QVERIFY(opened.database);
        HistoryDatabase& db = *opened.database;
        // The largest number as the end leaves the period open, so it runs from hour 2 on and
        // leaves out the rows of hours 0 and 1.
        const HistoryPeriod from_hour_2{at(2).toMSecsSinceEpoch(), std::numeric_limits<qint64>::max()};

        const QList<HistoryDatabase::Band> bands = db.bands(from_hour_2);
        QCOMPARE(bands.size(), 3);  // the first reaches into the period
        QCOMPARE(bands[0].address, QStringLiteral("198.51.100.1"));
        QCOMPARE(bands[0].first_ms, at(0).toMSecsSinceEpoch());
        QCOMPARE(bands[0].replaced_ms, at(3).toMSecsSinceEpoch());
        QCOMPARE(bands[1].address, QStringLiteral("203.0.113.31"));
        QCOMPARE(bands[2].replaced_ms, -1);

        // The slices are one minute long, so the two failures of hour 2 share one and are counted
        // together.
        const QList<HistoryDatabase::Failures> failures = db.failures(from_hour_2, 60000);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].count, 2);

        // Four rows are in the period: no_answer, gave_up and two ok. An acquisition is a finished
        // cycle, so the no_answer is left out and 3 remain, of which only the gave_up failed. Both
        // ok rows bring a different address from the one before.
        const HistoryDatabase::Summary s = db.summary(from_hour_2);
        QCOMPARE(s.attempts, 4);
        QCOMPARE(s.acquisitions, 3);  // the retry is part of the cycle that gave up
        QCOMPARE(s.failed, 1);
        QCOMPARE(s.changes, 2);

        QCOMPARE(db.count(from_hour_2), 4);
        // Reading a sorted list takes two steps: ids() settles the order and rows() fetches the
        // rows for those ids, which must come back in the same order and not in that of the table.
        const std::vector<qint64> by_address = db.ids(from_hour_2, HistoryDatabase::Column::Address, true);
        QCOMPARE(by_address.size(), 4u);
        const QList<HistoryRow> rows = db.rows(by_address);
        QCOMPARE(rows.size(), 4);
        QStringList addresses;
        for (const HistoryRow& row : rows) addresses.append(row.address);
        // Empty first; equal addresses newest first.
        QCOMPARE(addresses, (QStringList{QString(), QString(), QStringLiteral("198.51.100.1"), QStringLiteral("203.0.113.31")}));
        QCOMPARE(rows[2].time_ms, at(10).toMSecsSinceEpoch());
    }

    // A period holds the rows at its start and none at its end, in every reading of it.
    void a_period_holds_its_start_and_not_its_end() {
        QTemporaryDir dir;
        const auto at = [](int minutes) { return kStart.addSecs(minutes * 60); };
        QVERIFY(write_history(dir.path(), {
            history_row(at(-1), HistoryOutcome::NoAnswer),
            history_row(at(0), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")),
            history_row(at(0), HistoryOutcome::NoAnswer),
            history_row(at(30), HistoryOutcome::NoAnswer),
            history_row(at(60), HistoryOutcome::Ok, QStringLiteral("203.0.113.31")),
            history_row(at(60), HistoryOutcome::GaveUp),
        }));
        HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(dir.path());
        QVERIFY(opened.database);
        HistoryDatabase& db = *opened.database;
        // The rows are placed on the edges: one a minute before the start, two on the start, one
        // in the middle and two on the end. Three of the six belong to the period.
        const HistoryPeriod hour{at(0).toMSecsSinceEpoch(), at(60).toMSecsSinceEpoch()};
        QCOMPARE(db.count(hour), 3);
        QCOMPARE(db.ids(hour, HistoryDatabase::Column::Time, true).size(), 3u);
        QList<qint64> times;
        // for_each returns the text of an error, so an empty result means that it read through.
        // The callback's true asks for the next row.
        QVERIFY(db.for_each(hour, [&times](const HistoryRow& row) {
                      times.append(row.time_ms);
                      return true;
                  }).isEmpty());
        QCOMPARE(times, (QList<qint64>{hour.from_ms, hour.from_ms, at(30).toMSecsSinceEpoch()}));
        QCOMPARE(db.summary(hour).attempts, 3);
        QCOMPARE(db.summary(hour).changes, 0);
        int failed = 0;
        // The slices are summed, so the result does not depend on where the borders between them
        // fall. The failures are those at minutes 0 and 30; the gave_up at minute 60 is outside.
        for (const HistoryDatabase::Failures& slice : db.failures(hour, 60 * 60 * 1000)) failed += slice.count;
        QCOMPARE(failed, 2);
        const QList<HistoryDatabase::Band> bands = db.bands(hour);
        QCOMPARE(bands.size(), 1);  // the address that replaced it came at the end
        QCOMPARE(bands[0].address, QStringLiteral("198.51.100.1"));
    }

    // Cutting goes by the time of the row being written, not by the system's clock, so the test
    // can pass through years with a few writes.
    void rows_past_the_kept_period_go_once_a_day() {
        QTemporaryDir dir;
        Writer w(dir.path());
        w.writer.set_keep_days(1825);
        const QDateTime now(QDate(2031, 6, 1), QTime(12, 0));
        QVERIFY(w.writer.write(history_row(now.addDays(-1826), HistoryOutcome::Ok, QStringLiteral("198.51.100.1"))));
        QVERIFY(w.writer.write(history_row(now.addDays(-1824), HistoryOutcome::Ok, QStringLiteral("198.51.100.2"))));
        QCOMPARE(all_rows(dir.path()).size(), 2);  // each was within its own day's period
        // With 1825 days kept, the row 1826 days old goes and the one 1824 days old stays; with
        // the new row that makes two.
        QVERIFY(w.writer.write(history_row(now, HistoryOutcome::Ok, QStringLiteral("198.51.100.3"))));
        QList<HistoryRow> rows = all_rows(dir.path());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].address, QStringLiteral("198.51.100.2"));
        // Later the same day nothing more is cut; the next day is.
        QVERIFY(write_history(dir.path(), {history_row(now.addDays(-1900), HistoryOutcome::NoAnswer)}));
        // Half an hour later on the same day the cut is not repeated, so the row of 1900 days ago,
        // added past this writer, is still there: 2 + 1 + 1 = 4.
        QVERIFY(w.writer.write(history_row(now.addSecs(1800), HistoryOutcome::NoAnswer)));
        QCOMPARE(all_rows(dir.path()).size(), 4);
        // On the next day the row of 1900 days ago is cut and this one is added, so the number is
        // 4 again. A row exactly as old as the limit is kept.
        QVERIFY(w.writer.write(history_row(now.addDays(1), HistoryOutcome::NoAnswer)));
        rows = all_rows(dir.path());
        QCOMPARE(rows.size(), 4);  // 1824 days old the day before is 1825 days now: still kept
        QCOMPARE(rows[0].address, QStringLiteral("198.51.100.2"));
        QVERIFY(w.log.isEmpty());
    }

    // A file that holds no history is refused with the reason, and the library is let go.
    void a_file_that_is_no_history_is_refused_for_reading() {
        QFETCH(int, unreadable);
        QTemporaryDir dir;
        QVERIFY(write_unreadable_history(dir.path(), UnreadableHistory(unreadable)));
        // The refusal may come at opening or only while reading, so the error is taken from
        // whichever of the two reports it.
        HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(dir.path());
        QString error = opened.error;
        if (opened.database) {
            // A file cut short may show it only past the rows it still holds.
            error = opened.database->for_each({}, [](const HistoryRow&) { return true; });
            // Releases the connection before the temporary folder is removed at the end of the
            // test.
            opened.database.reset();
        }
        QVERIFY(!error.isEmpty());
    }
    void a_file_that_is_no_history_is_refused_for_reading_data() { add_unreadable_history_rows(); }

    // The write that meets the damage must itself succeed, in a new file and with a single line in
    // the log. The row is not the price of the repair.
    void a_damaged_file_is_moved_aside_and_a_new_history_begun() {
        QFETCH(QByteArray, garbage);
        QFETCH(qint64, at);
        QTemporaryDir dir;
        // With 3000 rows the file reaches well past 16384 + 8192 bytes, so the garbage overwrites
        // pages and does not merely lengthen the file.
        QVERIFY(write_history(dir.path(), year_of_changes(kStart).mid(0, 3000)));
        const QString path = dir.filePath(HistoryDatabase::kFileName);
        {
            // ReadWrite keeps the content; WriteOnly alone would empty the file before the garbage
            // is placed in it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(at));
            QCOMPARE(file.write(garbage), garbage.size());
        }
        Writer w(dir.path());
        // The name of the file moved aside is made from the row's time: 2026-05-02 03:04:05
        // becomes 20260502-030405.
        const QDateTime when(QDate(2026, 5, 2), QTime(3, 4, 5));
        QVERIFY(w.writer.write(history_row(when, HistoryOutcome::Ok, QStringLiteral("198.51.100.9"))));
        const QString broken = QStringLiteral("history.sqlite3.broken-20260502-030405");
        QCOMPARE(w.log, QStringList{QStringLiteral("history.sqlite3 が壊れていたため %1 に移し、新しい履歴を始めました。").arg(broken)});
        QVERIFY(QFile::exists(dir.filePath(broken)));
        const QList<HistoryRow> rows = all_rows(dir.path());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].address, QStringLiteral("198.51.100.9"));
        // The new history knows nothing of the addresses in the old one, so its first address is
        // no change.
        QVERIFY(!rows[0].changed);
    }
    void a_damaged_file_is_moved_aside_and_a_new_history_begun_data() {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<qint64>("at");
        // The first 100 bytes are the header of an SQLite file, so this damage is plain as soon as
        // the file is read. The other row leaves the header whole; with pages of 4096 bytes it
        // hits the fifth and the sixth, and the damage shows only when they are used.
        QTest::newRow("header") << QByteArray(100, '\x5a') << qint64(0);
        QTest::newRow("pages inside") << QByteArray(8192, '\xa5') << qint64(16384);
    }

    // The broken file and its -wal go aside as they were; the new history takes up neither.
    void a_damaged_file_goes_aside_with_its_wal() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(HistoryDatabase::kFileName);
        // 300 times 14 bytes of text, which SQLite cannot take for a journal but which is easy to
        // recognise again afterwards.
        const QByteArray wal = QByteArray("not a journal\n").repeated(300);
        for (const auto& [name, bytes] : {std::pair{path, content}, std::pair{path + QStringLiteral("-wal"), wal}}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        Writer w(dir.path());
        QVERIFY(w.writer.write(history_row(QDateTime(QDate(2026, 5, 2), QTime(3, 4, 5)), HistoryOutcome::Ok, QStringLiteral("198.51.100.9"))));
        QCOMPARE(w.log.size(), 1);
        // A file that is not there gives the text "(none)", so that an absent file can be compared
        // like any other content.
        const auto content_of = [](const QString& name) {
            QFile file(name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
        };
        const QString broken = dir.filePath(QStringLiteral("history.sqlite3.broken-20260502-030405"));
        QCOMPARE(content_of(broken), content);
        QCOMPARE(content_of(broken + QStringLiteral("-wal")), wal);
        // The new database may have a -wal of its own or none at all; it just must not be the old
        // one, which belongs to the file moved aside.
        QVERIFY(content_of(path + QStringLiteral("-wal")) != wal);
        QCOMPARE(all_rows(dir.path()).size(), 1);
    }
    void a_damaged_file_goes_aside_with_its_wal_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a text file") << QByteArray("address history\n");
        // The C string brings 15 bytes without its closing zero. SQLite expects a zero as the
        // sixteenth, and finds a Z there instead.
        QTest::newRow("a damaged header") << QByteArray("SQLite format 3").append(QByteArray(5000, '\x5a'));
    }

    // The history and its journals are the owner's alone, as every file of the data folder,
    // whatever the umask; a file an older version made readable to others is made so too.
    void the_history_is_the_owners_alone() {
        QFETCH(bool, made_before);
        QTemporaryDir dir;
        const QString path = dir.filePath(HistoryDatabase::kFileName);
        // Under this umask a new file would normally be readable by all, so the 0600 expected
        // below has to come from the history's own code. The umask belongs to the whole process,
        // hence it is put back after opening.
        const mode_t umask_before = ::umask(022);
        if (made_before) {
            QVERIFY(write_history(dir.path(), {history_row(kStart, HistoryOutcome::Ok, QStringLiteral("198.51.100.1"))}));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }
        HistoryDatabase::Opened opened = HistoryDatabase::open_for_writing(dir.path(), kStart);
        ::umask(umask_before);
        QVERIFY(opened.database);
        QList<HistoryRow> rows{history_row(kStart.addSecs(60), HistoryOutcome::Ok, QStringLiteral("198.51.100.2"))};
        QVERIFY(opened.database->append_all(rows).isEmpty());
        // Open, the connection keeps its -wal and -shm beside the database.
        for (const QString& name : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            struct stat status {};
            QVERIFY2(::stat(QFile::encodeName(name).constData(), &status) == 0, qPrintable(name));
            // The mask drops the bits for the kind of file and leaves the nine permission bits.
            QCOMPARE(status.st_mode & 0777, mode_t(0600));
        }
    }
    void the_history_is_the_owners_alone_data() {
        QTest::addColumn<bool>("made_before");
        QTest::newRow("made now") << false;
        QTest::newRow("made 0644 before") << true;
    }

    void a_full_disk_costs_one_line_and_the_rows_resume_with_room() {
        QTemporaryDir dir;
        // The mount needs a namespace of its own, so the test runs in a child process and answers
        // with a number. 1 to 6 name the step that failed, 0 is success and 99 means that the
        // small disk could not be mounted.
        const int outcome = run_in_child([&] {
            QString why;
            if (!mount_small_disk(dir.path(), 256 * 1024, &why)) return 99;
            QStringList log;
            HistoryWriter writer(dir.path(), [&log](const QString& line) { log.append(line); });
            if (!writer.write(history_row(kStart, HistoryOutcome::Ok, QStringLiteral("198.51.100.1")))) return 1;
            // Closed before the disk is filled, so the next write has to open the database again
            // with no room left.
            writer.close();
            fill_disk(dir.path());
            // The 200 rows bring 200 characters each, so whatever space is still free inside the
            // file runs out on the way. Some writes may succeed first; at least one has to fail.
            int failed = 0;
            for (int i = 1; i <= 200; ++i)
                if (!writer.write(history_row(kStart.addSecs(i), HistoryOutcome::NoAnswer, {}, QString(200, u'x')))) ++failed;
            if (failed == 0) return 2;
            // However many writes failed, the log holds one line: a failure that lasts is told
            // once.
            if (log.size() != 1 || !log[0].startsWith(QStringLiteral("履歴を書き込めませんでした: "))) return 3;
            QFile::remove(dir.filePath(QStringLiteral(".filler")));
            // With the filler gone the same writer goes on without being made anew, and a second
            // line in the log marks the change.
            if (!writer.write(history_row(kStart.addSecs(500), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")))) return 4;
            if (log.size() != 2) return 5;
            // The rows written before the disk filled are all there.
            const QList<HistoryRow> rows = all_rows(dir.path());
            if (rows.isEmpty() || rows.first().address != QStringLiteral("198.51.100.1") || rows.last().time_ms != kStart.addSecs(500).toMSecsSinceEpoch()) return 6;
            return 0;
        });
        if (outcome == 99) QSKIP("this system gives the test no mount namespace with a tmpfs");
        QCOMPARE(outcome, 0);
    }

    // A text that a spreadsheet would run as a formula gets an apostrophe, in the service and
    // the address alike; one that merely holds such a sign does not.
    void no_field_of_the_csv_is_a_formula() {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        HistoryRow row = history_row(kStart, HistoryOutcome::Ok, text, text, 35);
        // The same text goes in as service and as address, so a field treated in only one of the
        // two places would show.
        QCOMPARE(history_csv::line(row), "2026-04-01T09:00:00+09:00,4," + field + ",ok," + field + ",35,0\n");
    }
    void no_field_of_the_csv_is_a_formula_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("=") << QStringLiteral("=1+1") << QByteArray("'=1+1");
        QTest::newRow("+") << QStringLiteral("+81 3") << QByteArray("'+81 3");
        QTest::newRow("-") << QStringLiteral("-2+3") << QByteArray("'-2+3");
        QTest::newRow("@") << QStringLiteral("@SUM(A1)") << QByteArray("'@SUM(A1)");
        // The order of the two steps matters: the apostrophe goes in front of the text first, then
        // the whole is quoted and its inner quotes are doubled. Otherwise the apostrophe would
        // stand outside the quotes.
        QTest::newRow("quoted too") << QStringLiteral("=A1,\"x\"") << QByteArray("\"'=A1,\"\"x\"\"\"");
        QTest::newRow("a sign inside") << QStringLiteral("a=b@c+-") << QByteArray("a=b@c+-");
    }

    // The lines are written without a QDateTime; their times are those Qt writes.
    void the_csv_times_are_those_of_qt() {
        // The pairs are milliseconds and an offset in seconds, chosen at the edges: moments before
        // 1970, where division must round down, 29 February in 2000 and 2024, the ends of the
        // years 1 and 9999 with offsets that cross them, offsets of half and quarter hours, and
        // one with an odd second.
        QList<std::pair<qint64, int>> times{
            {kStart.toMSecsSinceEpoch(), 9 * 3600}, {0, 0}, {-1, 0}, {-999, 3600}, {-1000, -3600}, {-86400001, 0},
            {1709251199000, -5 * 3600}, {951782400000, 0}, {253402300799999, 0}, {253402300799999, 3600},
            {-62135596800000, 0}, {-62135596800000, -60}, {1775001600000, -(9 * 3600 + 30 * 60)},
            {1775001600000, 14 * 3600}, {1775001600000, 5 * 3600 + 45 * 60}, {1775001600000, 3600 + 1},
            {1775001600000, 15 * 3600}, {std::numeric_limits<qint64>::max() / 2, 0}};
        // The fixed seed gives the same 20000 times in each run, so a failure can be repeated.
        // They lie between 1900 and 2100, with offsets from -14 to +14 hours in quarters of an
        // hour.
        QRandomGenerator generator(20270103);
        for (int i = 0; i < 20000; ++i)
            times.append({generator.bounded(-2208988800000LL, 4102444800000LL), int(generator.bounded(-56, 57)) * 15 * 60});
        for (const auto& [ms, offset] : times) {
            HistoryRow row = history_row(kStart, HistoryOutcome::Ok);
            row.time_ms = ms;
            row.utc_offset_s = offset;
            const QByteArray line = history_csv::line(row);
            QCOMPARE(line.left(line.indexOf(',')), history_csv::iso_time(row).toUtf8());
            // The place of the first comma in the CSV line serves here as well, since both lines
            // begin with the same time followed by one separator.
            QCOMPARE(history_csv::tab_line(row).left(line.indexOf(',')), history_csv::iso_time(row).toUtf8());
        }
    }

    // adrio --history writes the rows as SQLite holds them; the lines are those of the rows as
    // the window reads them, whatever another program put in the file.
    void rows_written_as_read_are_the_rows_read() {
        QTemporaryDir dir;
        QVERIFY(write_history(dir.path(), {history_row(kStart, HistoryOutcome::Ok, QStringLiteral("198.51.100.1"), QStringLiteral("診断くん"))}));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(dir.filePath(HistoryDatabase::kFileName)).constData(), &db), SQLITE_OK);
        // Values the writer would not produce: broken UTF-8, an unknown outcome, a family of 5, a
        // changed flag of 2, a negative duration, and texts holding quotes, a line break or a tab.
        const char* odd =
            "INSERT INTO attempts (time, utc_offset, service, outcome, address, ms, changed, family) VALUES"
            " (1775001600001, -34200, CAST(x'41ff42c3' AS TEXT), 'later', '', -5, 2, 5),"
            " (1775001600002, 0, 'a,\"b\"' || char(10) || 'c', 'no_answer', '@x', 0, 0, 6),"
            " (1775001600003, 3601, 'tab' || char(9) || 'here', 'no_address', '-', 1, 1, 4);";
        QCOMPARE(sqlite3_exec(db, odd, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(dir.path(), HistoryDatabase::Reading::OnePass);
        QVERIFY(opened.database);
        QByteArray csv, tabs, csv_read, tabs_read;
        QVERIFY(opened.database->for_each({}, [&](const HistoryRow& row) {
                      csv += history_csv::line(row);
                      tabs += history_csv::tab_line(row);
                      return true;
                  }).isEmpty());
        // The second way hands over the fields as text and appends to a buffer, without making a
        // HistoryRow. It has to repeat each correction made on the first way, and the comparisons
        // below hold the two together.
        QVERIFY(opened.database->for_each_text({}, [&](const HistoryRowText& row) {
                      history_csv::append_line(csv_read, row);
                      history_csv::append_tab_line(tabs_read, row);
                      return true;
                  }).isEmpty());
        // Four rows end in a line break each, and the service a,"b" with c on its next line adds
        // the fifth.
        QCOMPARE(csv.count('\n'), 5);  // one row holds a line break, quoted
        QCOMPARE(csv_read, csv);
        QCOMPARE(tabs_read, tabs);
        // The first odd row as corrected: each bad byte becomes the replacement character, family
        // 5 is read as 4, the outcome "later" as gave_up and the flag 2 as 1. The duration gets an
        // apostrophe for its minus sign. The literal is split before the B because a B directly
        // after \xbd would be read as a further hex digit.
        QVERIFY(csv.contains("2026-03-31T14:30:00-09:30,4,A\xef\xbf\xbd" "B\xef\xbf\xbd,gave_up,,'-5,1\n"));
    }

    // An independent reader judges the quoting: commas, quotes and Japanese text must come out as
    // they went in. Only the apostrophe before =HYPERLINK stays, as it is part of the field.
    void the_csv_reads_back_in_pythons_csv_module() {
        const QList<HistoryRow> rows{
            history_row(kStart, HistoryOutcome::Ok, QStringLiteral("198.51.100.1"), QStringLiteral("診断くん"), 35),
            history_row(kStart.addSecs(60), HistoryOutcome::NoAnswer, {}, QStringLiteral("https://例え.jp/ip?a=1,b=\"2\""), 10000),
            history_row(kStart.addSecs(120), HistoryOutcome::NoAddress, {}, QStringLiteral("=HYPERLINK(\"x\")"), 7),
        };
        QByteArray csv = history_csv::kBom + history_csv::header();
        for (const HistoryRow& row : rows) csv += history_csv::line(row);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("h.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(csv);
        file.close();
        QProcess python;
        // The encoding utf-8-sig removes the mark at the start, which would otherwise stick to the
        // name of the first column. newline='' leaves line breaks to the csv module, as it
        // requires.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral("import csv,sys,json\n"
                                                           "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
                                                           "print(json.dumps(rows,ensure_ascii=False))"),
                      file.fileName()});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("[[\"time\", \"family\", \"service\", \"outcome\", \"address\", \"ms\", \"changed\"], "
                                "[\"2026-04-01T09:00:00+09:00\", \"4\", \"診断くん\", \"ok\", \"198.51.100.1\", \"35\", \"0\"], "
                                "[\"2026-04-01T09:01:00+09:00\", \"4\", \"https://例え.jp/ip?a=1,b=\\\"2\\\"\", \"no_answer\", \"\", \"10000\", \"0\"], "
                                "[\"2026-04-01T09:02:00+09:00\", \"4\", \"'=HYPERLINK(\\\"x\\\")\", \"no_address\", \"\", \"7\", \"0\"]]"));
        // The table has no quoting, so a tab and a line break inside a name each become a space;
        // otherwise the row would gain a column or break in two.
        QCOMPARE(history_csv::tab_line(history_row(kStart, HistoryOutcome::NoAnswer, {}, QStringLiteral("a\tb\nc"))),
                 QByteArray("2026-04-01T09:00:00+09:00\t4\ta b c\tno_answer\t\t40\t0\n"));
    }
};

// Nothing here needs a window, so the test runs with a plain core application and without a
// display.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "test_history_store.moc"
