#pragma once

#include <QDateTime>
#include <QString>

#include <cstdio>

// adrio --history: the rows of the data folder's history for scripts, oldest first, each
// written out as it is read, so that the memory stays the same however many there are. Reads
// while a running program writes, and writes nothing.
namespace history_report {

// Writes the rows to `out` (UTF-8) and any reason to `errors`; 0, or 1 when there is no
// history to read or the rows could not be written.
int write(const QString& data_dir, const QDateTime& since, bool csv, std::FILE* out, std::FILE* errors);

}  // namespace history_report

int run_history_report(const QDateTime& since, bool csv);
