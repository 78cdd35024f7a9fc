/*
 * Converts a row's time to and from QDateTime, and an outcome to its word or its Japanese label.
 * One table serves word() and from_word(), so the two directions cannot drift apart.
 */
#include "history/history_row.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<HistoryOutcome, const char*>, 4> kWords{{
    {HistoryOutcome::Ok, "ok"},
    {HistoryOutcome::NoAnswer, "no_answer"},
    {HistoryOutcome::NoAddress, "no_address"},
    {HistoryOutcome::GaveUp, "gave_up"},
}};

}  // namespace

QDateTime HistoryRow::local_time() const {
    // Uses the offset kept in the row, not this machine's zone: time_ms 0 with utc_offset_s 32400
    // gives 09:00 on 1970-01-01.
    return QDateTime::fromMSecsSinceEpoch(time_ms, Qt::OffsetFromUTC, utc_offset_s);
}

void HistoryRow::set_time(const QDateTime& time) {
    time_ms = time.toMSecsSinceEpoch();
    utc_offset_s = time.offsetFromUtc();
}

namespace history_outcome {

QString word(HistoryOutcome outcome) {
    for (const auto& [value, text] : kWords)
        if (value == outcome) return QString::fromLatin1(text);
    return QString::fromLatin1(kWords[0].second);
}

std::optional<HistoryOutcome> from_word(const QString& word) {
    // The match is exact and case-sensitive: "ok" gives Ok, "OK" gives nullopt.
    for (const auto& [value, text] : kWords)
        if (word == QLatin1String(text)) return value;
    return std::nullopt;
}

QString shown(HistoryOutcome outcome) {
    switch (outcome) {
    case HistoryOutcome::Ok: return QStringLiteral("成功");
    case HistoryOutcome::NoAnswer: return QStringLiteral("応答なし");
    case HistoryOutcome::NoAddress: return QStringLiteral("アドレスなし");
    case HistoryOutcome::GaveUp: return QStringLiteral("取得失敗");
    }
    return QString();
}

}  // namespace history_outcome
