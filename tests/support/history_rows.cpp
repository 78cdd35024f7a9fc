/*
 * Builds history rows and stores them through HistoryDatabase. year_of_changes() draws from a
 * generator with a fixed seed, so the same end time yields the same rows on each run.
 */
#include "support/history_rows.h"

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
    // A database that did not open gives false; otherwise an empty result from append_all() counts
    // as success.
    return opened.database && opened.database->append_all(copy).isEmpty();
}

QList<HistoryRow> year_of_changes(const QDateTime& end) {
    QList<HistoryRow> rows;
    const QStringList services{QStringLiteral("ipify"), QStringLiteral("診断くん"), QStringLiteral("UGTOP")};
    quint32 seed = 20261220;
    // Unsigned arithmetic wraps at 32 bits, which keeps the sequence repeatable.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    QString address = QStringLiteral("198.51.100.7");
    int service = 0;
    for (QDateTime t = end.addYears(-1); t < end; t = t.addSecs(1800)) {
        const quint32 r = next();
        // One step in about 1500 changes the address: at 30 minutes a step, roughly every 31 days.
        if (r % 1500 == 0) {
            address = QStringLiteral("203.0.%1.%2").arg(next() % 200 + 1).arg(next() % 250 + 2);
        }
        // One step in about 211 fails, roughly every four to five days: four rows without an
        // answer at 0, 2, 4 and 6 seconds, then the giving up at 8. The next service takes over,
        // and the step gets no Ok row.
        if (r % 211 == 3) {
            for (int i = 0; i < 4; ++i) rows.append(history_row(t.addSecs(i * 2), HistoryOutcome::NoAnswer, {}, services[service], 10000));
            rows.append(history_row(t.addSecs(8), HistoryOutcome::GaveUp, {}, services[service], 10000));
            service = (service + 1) % services.size();
            continue;
        }
        // The time taken lies between 30 and 119 ms.
        rows.append(history_row(t, HistoryOutcome::Ok, address, services[service], 30 + r % 90));
    }
    return rows;
}
