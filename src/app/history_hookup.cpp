/*
 * Translates the two kinds of acquisition result into history rows, one overload for each; neither
 * keeps state nor writes anything.
 */
#include "app/history_hookup.h"

namespace history_hookup {

HistoryRow row_of(const AttemptEnd& attempt) {
    HistoryRow row;
    row.set_time(attempt.time);
    row.service = attempt.service;
    switch (attempt.outcome) {
    case AttemptOutcome::Ok: row.outcome = HistoryOutcome::Ok; break;
    case AttemptOutcome::NoAnswer: row.outcome = HistoryOutcome::NoAnswer; break;
    case AttemptOutcome::NoAddress: row.outcome = HistoryOutcome::NoAddress; break;
    case AttemptOutcome::GaveUp: row.outcome = HistoryOutcome::GaveUp; break;
    }
    row.address = attempt.address;
    row.ms = attempt.ms;
    return row;
}

HistoryRow row_of(const Ipv6Reading& reading, const QDateTime& time, const Ipv6Extras& settings) {
    HistoryRow row;
    row.family = 6;
    row.set_time(time);
    row.service = reading.origin;
    // A reading that names no origin is labelled from the settings: a fixed word for the
    // interface, otherwise the configured URL.
    if (row.service.isEmpty())
        row.service = settings.source == Ipv6Source::Interface ? QStringLiteral("インターフェース") : settings.url;
    // An address counts as Ok whatever answered says; without one, answered separates a useless
    // reply from silence.
    row.outcome = reading.address ? HistoryOutcome::Ok : reading.answered ? HistoryOutcome::NoAddress : HistoryOutcome::NoAnswer;
    row.address = reading.address.value_or(QString());
    row.ms = reading.ms;
    return row;
}

}  // namespace history_hookup
