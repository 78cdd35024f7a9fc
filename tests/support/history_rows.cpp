/*
 * Builds history databases for tests, both good ones and ones that cannot be read. Good rows go in
 * through HistoryDatabase; the unreadable kinds are made from raw bytes, through SQLite directly,
 * or by spoiling a good history written first. Generated rows and random bytes come from fixed
 * seeds, so a failing test meets the same data on its next run.
 */
#include "support/history_rows.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include "history/history_database.h"

HistoryRow history_row(const QDateTime& time, HistoryOutcome outcome, const QString& address, const QString& service,
                       qint64 ms) {
    HistoryRow row;
    row.set_time(time);
    row.outcome = outcome;
    row.address = address;
    row.service = service;
    row.ms = ms;
    return row;
}

bool write_history(const QString& folder, const QList<HistoryRow>& rows) {
    HistoryDatabase::Opened opened = HistoryDatabase::open_for_writing(folder, QDateTime::currentDateTime());
    QList<HistoryRow> copy = rows;
    return opened.database && opened.database->append_all(copy).isEmpty();
}

QList<HistoryRow> year_of_changes(const QDateTime& end) {
    QList<HistoryRow> rows;
    const QStringList services{QStringLiteral("ipify"), QStringLiteral("診断くん"), QStringLiteral("UGTOP")};
    quint32 seed = 20261220;
    // The product wraps modulo 2^32. An added or dropped call shifts the sequence and so changes
    // the rows after it.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    QString address = QStringLiteral("198.51.100.7");
    int service = 0;
    for (QDateTime t = end.addYears(-1); t < end; t = t.addSecs(1800)) {
        const quint32 r = next();
        // About one step in 1500, which at 30 minutes a step is about every 31 days. The last two
        // octets fall in 1 to 200 and 2 to 251.
        if (r % 1500 == 0) {
            address = QStringLiteral("203.0.%1.%2").arg(next() % 200 + 1).arg(next() % 250 + 2);
        }
        // About one step in 211, every four to five days: no answer at t, t+2, t+4 and t+6
        // seconds, giving up at t+8, then on to the next service. The next step is at t+1800, so
        // rows stay in time order.
        if (r % 211 == 3) {
            for (int i = 0; i < 4; ++i) rows.append(history_row(t.addSecs(i * 2), HistoryOutcome::NoAnswer, {}, services[service], 10000));
            rows.append(history_row(t.addSecs(8), HistoryOutcome::GaveUp, {}, services[service], 10000));
            service = (service + 1) % services.size();
            continue;
        }
        rows.append(history_row(t, HistoryOutcome::Ok, address, services[service], 30 + r % 90));
    }
    return rows;
}

void add_unreadable_history_rows() {
    QTest::addColumn<int>("unreadable");
    QTest::newRow("empty file") << int(UnreadableHistory::Empty);
    QTest::newRow("random bytes") << int(UnreadableHistory::RandomBytes);
    QTest::newRow("truncated copy") << int(UnreadableHistory::Truncated);
    QTest::newRow("a database with another table") << int(UnreadableHistory::AnotherTable);
    QTest::newRow("another database's -wal beside it") << int(UnreadableHistory::AnotherDatabasesWal);
}

namespace {

bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool sql(sqlite3* db, const char* text) { return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The -wal of a database with another table, as it lies beside that database while it is open.
QByteArray wal_of_another_database() {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("other.sqlite3")));
    sqlite3* db = nullptr;
    QByteArray wal;
    if (sqlite3_open(path.constData(), &db) == SQLITE_OK &&
        sql(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                "CREATE TABLE other (x TEXT); INSERT INTO other VALUES ('not a history');")) {
        QFile file(QFile::decodeName(path) + QStringLiteral("-wal"));
        // Must be read before sqlite3_close(): closing the last connection checkpoints the -wal
        // and deletes it. If there is none to read, the result stays empty, which the caller takes
        // as failure.
        if (file.open(QIODevice::ReadOnly)) wal = file.readAll();
    }
    sqlite3_close(db);
    return wal;
}

}  // namespace

bool write_unreadable_history(const QString& folder, UnreadableHistory kind) {
    const QString path = QDir(folder).filePath(HistoryDatabase::kFileName);
    switch (kind) {
    case UnreadableHistory::Empty: return write_file(path, {});
    case UnreadableHistory::RandomBytes: {
        QByteArray bytes(5000, Qt::Uninitialized);
        QRandomGenerator generator(20270103);
        for (char& c : bytes) c = static_cast<char>(generator.bounded(256));
        return write_file(path, bytes);
    }
    case UnreadableHistory::Truncated: {
        if (!write_history(folder, year_of_changes(QDateTime(QDate(2026, 4, 1), QTime(9, 0))).mid(0, 3000))) return false;
        // Cut to 12288 bytes only after write_history() has returned and its `opened` is
        // destroyed.
        return QFile::resize(path, 3 * 4096);
    }
    case UnreadableHistory::AnotherTable: {
        sqlite3* db = nullptr;
        // Expects no file at `path` yet: sqlite3_open() creates one, but would open an existing
        // history and merely add the table to it.
        const bool made = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                          sql(db, "CREATE TABLE other (x TEXT); INSERT INTO other VALUES ('not a history');");
        sqlite3_close(db);
        return made;
    }
    case UnreadableHistory::AnotherDatabasesWal: {
        const QByteArray wal = wal_of_another_database();
        // The foreign -wal is made first, so a failure there leaves the folder untouched, and is
        // put down last, so that it does not lie beside the history while write_history() opens
        // it.
        return !wal.isEmpty() &&
               write_history(folder, {history_row(QDateTime(QDate(2026, 4, 1), QTime(9, 0)), HistoryOutcome::Ok,
                                                  QStringLiteral("198.51.100.1"))}) &&
               write_file(path + QStringLiteral("-wal"), wal);
    }
    }
    return false;
}
