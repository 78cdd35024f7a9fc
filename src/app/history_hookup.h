#pragma once

#include <QDateTime>

#include "acquisition/attempt_end.h"
#include "acquisition/ipv6_tracker.h"
#include "core/extended_settings.h"
#include "history/history_row.h"

// The acquisition's word for how an attempt ended, in the history's terms.
namespace history_hookup {
HistoryRow row_of(const AttemptEnd& attempt);
// An IPv6 reading that ended at `time`, from the source the settings name: a row of family 6.
HistoryRow row_of(const Ipv6Reading& reading, const QDateTime& time, const Ipv6Extras& settings);
}
