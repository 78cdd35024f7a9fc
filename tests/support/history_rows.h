#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "history/history_row.h"

// Rows for history tests, written straight into a folder's history.sqlite3.
HistoryRow history_row(const QDateTime& time, HistoryOutcome outcome, const QString& address = QString(),
                       const QString& service = QStringLiteral("ipify"), qint64 ms = 40);
// Writes the rows in order; false when one was not written.
bool write_history(const QString& folder, const QList<HistoryRow>& rows);
// A year up to `end` at one acquisition every 30 minutes, the address changing every few
// weeks and a failed cycle now and then, as a busy line at home sees it.
QList<HistoryRow> year_of_changes(const QDateTime& end);

// What may lie in a data folder as history.sqlite3 and holds no history that can be read.
enum class UnreadableHistory {
    Empty,                // a file of no bytes
    RandomBytes,          // 5000 of them
    Truncated,            // a history cut after its first pages
    AnotherTable,         // a database without the table attempts
    AnotherDatabasesWal,  // a good history with the -wal of another database beside it
};
// One QTest row for each, in a column `unreadable` of type int.
void add_unreadable_history_rows();
// Writes that kind into `folder`; false when it could not.
bool write_unreadable_history(const QString& folder, UnreadableHistory kind);
