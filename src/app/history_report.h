#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// adrio --history: the rows of the data folder's history for scripts, oldest first. Reads
// while a running program writes, and writes nothing.
struct HistoryReport {
    int exit_code = 0;   // 0, or 1 when there is no history to read
    QByteArray output;   // UTF-8
    QString errors;

    static HistoryReport of_folder(const QString& data_dir, const QDateTime& since, bool csv);
};

int run_history_report(int argc, char** argv, const QDateTime& since, bool csv);
