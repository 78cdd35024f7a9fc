#pragma once

#include "acquisition/attempt_end.h"
#include "history/history_row.h"

// The acquisition's word for how an attempt ended, in the history's terms.
namespace history_hookup {
HistoryRow row_of(const AttemptEnd& attempt);
}
