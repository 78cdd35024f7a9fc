#pragma once

#include <QDateTime>

#include <functional>

#include "core/extended_settings.h"
#include "history/history_row.h"
#include "notify/change_receiver.h"

struct AppContext;
class HistoryRecorder;

// The history: a row for each attempt, and one of family 6 for each IPv6 reading.
class HistoryReceiver final : public ChangeReceiver {
public:
    // `history`: null while there is none.
    HistoryReceiver(const AppContext& ctx, std::function<HistoryRecorder*()> history)
        : ctx_(ctx), history_(std::move(history)) {}
    void on_attempt(const AttemptEnd& attempt) override;
    void on_ipv6_reading(const Ipv6Reading& reading) override;

    // The acquisition's word for how an attempt ended, in the history's terms.
    static HistoryRow row_of(const AttemptEnd& attempt);
    // An IPv6 reading that ended at `time`, from the source the settings name.
    static HistoryRow row_of(const Ipv6Reading& reading, const QDateTime& time, const Ipv6Extras& settings);

private:
    const AppContext& ctx_;
    std::function<HistoryRecorder*()> history_;
};
