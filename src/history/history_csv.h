#pragma once

#include <QByteArray>
#include <QString>

#include "history/history_row.h"

// The rows as text for scripts and spreadsheets: the columns time (ISO 8601, local, with the
// offset), service, outcome, address, ms, changed.
namespace history_csv {

// 2026-04-01T09:30:00+09:00
QString iso_time(const HistoryRow& row);
// Lines end in LF; a field with a comma, a quote or a line break is quoted; a text that a
// spreadsheet would take for a formula (= + - @ first) gets an apostrophe in front.
QByteArray header();
QByteArray line(const HistoryRow& row);
// Tab-separated, no header; tabs and line breaks inside a field become blanks.
QByteArray tab_line(const HistoryRow& row);
// What a CSV file begins with, so that spreadsheets read it as UTF-8.
inline const QByteArray kBom = QByteArray("\xEF\xBB\xBF");

}  // namespace history_csv
