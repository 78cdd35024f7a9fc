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

}  // namespace history_hookup
