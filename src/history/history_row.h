#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <limits>
#include <optional>

// One attempt to learn the address, as the history keeps it.
enum class HistoryOutcome { Ok, NoAnswer, NoAddress, GaveUp };

struct HistoryRow {
    qint64 id = 0;
    qint64 time_ms = 0;     // when the attempt ended, milliseconds since 1970-01-01 UTC
    int utc_offset_s = 0;   // the local offset from UTC at that time, seconds east
    QString service;
    HistoryOutcome outcome = HistoryOutcome::Ok;
    QString address;        // empty unless ok
    qint64 ms = 0;          // how long the attempt took
    bool changed = false;   // ok, with another address than the ok row of its family before it
    int family = 4;         // 4 or 6: which address was read

    bool operator==(const HistoryRow&) const = default;

    // The time as it was on the clock where the row was written.
    QDateTime local_time() const;
    void set_time(const QDateTime& time);
};

// A row as the database holds it, for writing many rows out: its texts UTF-8 (as HistoryRow's
// would be), valid until the next row is read.
struct HistoryRowText {
    qint64 time_ms = 0;
    int utc_offset_s = 0;
    int family = 4;
    QByteArrayView service;
    QByteArrayView outcome;  // ok, no_answer, no_address, gave_up
    QByteArrayView address;
    qint64 ms = 0;
    bool changed = false;
};

namespace history_outcome {
// ok, no_answer, no_address, gave_up
QString word(HistoryOutcome outcome);
std::optional<HistoryOutcome> from_word(const QString& word);
// How the window names it.
QString shown(HistoryOutcome outcome);
}  // namespace history_outcome

// A span of time [from_ms, to_ms) in ms since 1970 UTC.
struct HistoryPeriod {
    qint64 from_ms = std::numeric_limits<qint64>::min();
    qint64 to_ms = std::numeric_limits<qint64>::max();
};
