#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "history/history_row.h"

struct sqlite3;
struct sqlite3_stmt;

// history.sqlite3: one table of attempts, in WAL mode, so that readers (the history window,
// adrio --history) read while the program writes. One object is one connection, used from
// one thread at a time. Each row names its family (4 or 6); a database written before rows
// had one gains the column when it is opened for writing, its rows taken as IPv4. The bands,
// failures and summary are of one family, IPv4 unless asked.
class HistoryDatabase {
public:
    static inline const QString kFileName = QStringLiteral("history.sqlite3");
    // Longer service names are cut: the combo box takes any text.
    static constexpr qsizetype kMaxServiceLength = 256;

    // The columns of the table, for sorting.
    enum class Column { Time, Address, Service, Outcome, Ms };

    // An address from the time it was first seen to the time another replaced it.
    struct Band {
        QString address;
        QString service;     // that asked first
        qint64 first_ms = 0;
        qint64 replaced_ms = -1;  // -1: still the address
    };
    // The failed attempts of one slice of the period.
    struct Failures {
        qint64 first_ms = 0;
        qint64 last_ms = 0;
        int count = 0;
        QString service;     // of the first
    };
    struct Summary {
        qint64 attempts = 0;
        qint64 acquisitions = 0;   // cycles that ended: ok, no_address, gave_up
        qint64 failed = 0;         // of those, no_address and gave_up
        qint64 changes = 0;
    };

    struct Opened {
        std::unique_ptr<HistoryDatabase> database;
        QString error;        // why nothing opened
        QString moved_aside;  // the name a corrupt file was given before a new one was begun
        bool absent = false;  // for reading: there is no file yet
    };

    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Opens or creates the database for writing. A file that is no database or is damaged is
    // renamed to history.sqlite3.broken-YYYYMMDD-HHMMSS (its -wal beside it) and a new one begun;
    // `stamp` gives the name its time.
    // `check_whole` reads every page first, so that damage anywhere is found now.
    static Opened open_for_writing(const QString& folder, const QDateTime& stamp, bool check_whole = true);
    // How a reader reads: as it likes, or each row once, in order, keeping few pages in memory.
    enum class Reading { Any, OnePass };
    // An existing database, for reading only; nothing is created.
    static Opened open_for_reading(const QString& folder, Reading reading = Reading::Any);

    // Empty on success, otherwise what failed. Works out `changed` from the ok row before it.
    QString append(HistoryRow& row);
    // Many rows in one transaction, all or none.
    QString append_all(QList<HistoryRow>& rows);
    // Removes the rows older than `before_ms`; empty on success.
    QString remove_before(qint64 before_ms, qint64* removed = nullptr);
    // Whether the last failure says the file is damaged or no database.
    bool last_error_was_corruption() const { return corrupt_; }

    qint64 count(const HistoryPeriod& period);
    // The ids of the period's rows in the order asked (ties: newest first).
    std::vector<qint64> ids(const HistoryPeriod& period, Column column, bool ascending);
    // The rows of those ids, in the order given.
    QList<HistoryRow> rows(const std::vector<qint64>& ids);
    // Every row of the period, oldest first; `each` returns false to stop.
    QString for_each(const HistoryPeriod& period, const std::function<bool(const HistoryRow&)>& each);
    // The same rows as they are read, without a copy of their texts; for writing many out.
    QString for_each_text(const HistoryPeriod& period, const std::function<bool(const HistoryRowText&)>& each);
    // The bands that overlap the period, in order.
    QList<Band> bands(const HistoryPeriod& period, int family = 4);
    // The period's failed attempts, gathered into slices of `slice_ms`.
    QList<Failures> failures(const HistoryPeriod& period, qint64 slice_ms, int family = 4);
    Summary summary(const HistoryPeriod& period, int family = 4);
    // The time of the oldest row; -1 when there is none.
    qint64 oldest_ms();

private:
    explicit HistoryDatabase(sqlite3* db);
    static Opened open(const QString& path, bool create);
    QString prepare_schema(bool check_whole);
    // Whether the table has the column family (a database of an older version has not).
    bool read_has_family();
    QByteArray row_columns() const;
    QString failure(const char* what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    QString last_ok_address_[2];  // IPv4, IPv6
    bool last_ok_known_[2] = {false, false};
    bool has_family_ = true;
    bool corrupt_ = false;
};
