/*
 * Writes history rows one at a time, opening the database for each and letting it go afterwards,
 * so no connection stays open between rows. After an append that reports corruption, write()
 * reopens with a full check and tries once more. Between calls, checked_, last_cut_ and failing_
 * remember whether the file was checked, the day of the last cut and whether a failure was logged.
 */
#include "history/history_writer.h"

#include "core/extended_settings.h"
#include "history/history_database.h"

namespace {
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
}

HistoryWriter::HistoryWriter(QString folder, Log log)
    : folder_(std::move(folder)), log_(std::move(log)), keep_days_(HistoryExtras::kDefaultKeepDays) {}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::set_keep_days(int days) {
    if (days == keep_days_) return;
    keep_days_ = days;
    last_cut_ = QDate();  // the new period applies with the next row
}

bool HistoryWriter::open(const QDateTime& stamp) {
    if (db_) return true;
    // The full check runs on the first open and again after corruption; other opens skip its cost.
    HistoryDatabase::Opened opened = HistoryDatabase::open_for_writing(folder_, stamp, !checked_);
    if (!opened.moved_aside.isEmpty())
        log_(QStringLiteral("%1 が壊れていたため %2 に移し、新しい履歴を始めました。")
                 .arg(HistoryDatabase::kFileName, opened.moved_aside));
    if (!opened.database) {
        report(opened.error);
        return false;
    }
    db_ = std::move(opened.database);
    checked_ = true;
    return true;
}

bool HistoryWriter::write(HistoryRow row) {
    const QDateTime stamp = row.local_time();
    if (!open(stamp)) return false;
    QString error = db_->append(row);
    if (!error.isEmpty() && db_->last_error_was_corruption()) {
        // Damaged while the program ran: a check of the whole file moves it aside.
        db_.reset();
        checked_ = false;
        if (!open(stamp)) return false;
        error = db_->append(row);
    }
    if (!error.isEmpty()) {
        db_.reset();
        report(error);
        return false;
    }
    if (failing_) log_(QStringLiteral("履歴の書き込みを再開しました。"));
    failing_ = false;
    remove_old_rows(row);
    db_.reset();
    return true;
}

void HistoryWriter::remove_old_rows(const HistoryRow& row) {
    const QDate today = row.local_time().date();
    if (last_cut_.isValid() && last_cut_ == today) return;
    // Set before the removal, so a failed one is not tried again until the row's local date or the
    // keep period changes.
    last_cut_ = today;
    // kDayMs is 64-bit, so the product is too: 30 days is 2,592,000,000 ms, beyond a 32-bit int.
    const QString error = db_->remove_before(row.time_ms - keep_days_ * kDayMs);
    if (!error.isEmpty()) log_(QStringLiteral("古い履歴を削除できませんでした: ") + error);
}

void HistoryWriter::close() { db_.reset(); }

void HistoryWriter::report(const QString& error) {
    // Only the first of a run of failures is logged; a successful write clears the flag.
    if (failing_) return;
    failing_ = true;
    log_(QStringLiteral("履歴を書き込めませんでした: ") + error);
}
