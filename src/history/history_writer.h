#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

#include "history/history_row.h"

class HistoryDatabase;

// Writes rows into history.sqlite3 in a folder, one at a time, from whichever thread it lives
// on. A row that cannot be written is dropped with one line for the log (the next lines stay
// quiet until a row is written again); a damaged file is moved aside and a new one begun.
// Rows older than the kept period go once a day, by the time of the rows written.
class HistoryWriter {
public:
    using Log = std::function<void(const QString& message)>;

    HistoryWriter(QString folder, Log log);
    ~HistoryWriter();

    void set_keep_days(int days);
    // True when the row is in the database.
    bool write(HistoryRow row);
    // Lets go of the file until the next row (each row does, so that an idle program holds
    // no page cache).
    void close();

private:
    bool open(const QDateTime& stamp);
    void remove_old_rows(const HistoryRow& row);
    void report(const QString& error);

    QString folder_;
    Log log_;
    std::unique_ptr<HistoryDatabase> db_;
    int keep_days_;
    QDate last_cut_;
    bool failing_ = false;   // the last write failed and was reported
    bool checked_ = false;   // the whole file was read once this run
};
