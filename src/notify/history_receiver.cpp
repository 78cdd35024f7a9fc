/*
 * Turns each ended attempt or IPv6 reading into a history row and records it. The recorder is
 * asked for anew at each event, and without one the event is dropped. The static row_of overloads
 * touch no member state.
 */
#include "notify/history_receiver.h"

#include "acquisition/ipv6_tracker.h"
#include "core/app_context.h"
#include "history/history_recorder.h"

void HistoryReceiver::on_attempt(const AttemptEnd& attempt) {
    if (HistoryRecorder* history = history_()) history->record(row_of(attempt));
}

void HistoryReceiver::on_ipv6_reading(const Ipv6Reading& reading) {
    // The time is taken here, as row_of gets it separately from the reading.
    if (HistoryRecorder* history = history_()) history->record(row_of(reading, ctx_.now(), ctx_.extended.ipv6));
}

HistoryRow HistoryReceiver::row_of(const AttemptEnd& attempt) {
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

HistoryRow HistoryReceiver::row_of(const Ipv6Reading& reading, const QDateTime& time, const Ipv6Extras& settings) {
    HistoryRow row;
    row.family = 6;
    row.set_time(time);
    row.service = reading.origin;
    // A reading that names no origin falls back to the configured source: the interface label or
    // the URL.
    if (row.service.isEmpty())
        row.service = settings.source == Ipv6Source::Interface ? QStringLiteral("インターフェース") : settings.url;
    // An address gives Ok, an answer without one NoAddress, and neither gives NoAnswer.
    row.outcome = reading.address ? HistoryOutcome::Ok : reading.answered ? HistoryOutcome::NoAddress : HistoryOutcome::NoAnswer;
    row.address = reading.address.value_or(QString());
    row.ms = reading.ms;
    return row;
}
