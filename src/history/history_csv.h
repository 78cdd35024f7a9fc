#pragma once

#include <QByteArray>
#include <QString>

#include "history/history_row.h"

// The rows as text for scripts and spreadsheets: the columns time (ISO 8601, local, with the
// offset), family, service, outcome, address, ms, changed.
namespace history_csv {

// 2026-04-01T09:30:00+09:00
QString iso_time(const HistoryRow& row);
// Lines end in LF; a field with a comma, a quote or a line break is quoted; a text that a
// spreadsheet would take for a formula (= + - @ first) gets an apostrophe in front.
QByteArray header();
QByteArray line(const HistoryRow& row);
// Tab-separated, no header; tabs and line breaks inside a field become blanks.
QByteArray tab_line(const HistoryRow& row);
// The same lines appended to `out`, from a row as read, without a copy of its texts.
void append_line(QByteArray& out, const HistoryRowText& row);
void append_tab_line(QByteArray& out, const HistoryRowText& row);
// What a CSV file begins with, so that spreadsheets read it as UTF-8.
inline const QByteArray kBom = QByteArray("\xEF\xBB\xBF");

}  // namespace history_csv
