/*
 * Builds the whole history listing in memory before any of it is printed. of_folder() opens the
 * database read-only and formats row by row; run_history_report() sends the result to the standard
 * streams and returns the exit code.
 */
#include "app/history_report.h"

#include <QCoreApplication>

#include <cstdio>

#include "app/data_folder.h"
#include "history/history_csv.h"
#include "history/history_database.h"

HistoryReport HistoryReport::of_folder(const QString& data_dir, const QDateTime& since, bool csv) {
    HistoryReport report;
    HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(data_dir);
    if (!opened.database) {
        report.exit_code = 1;
        report.errors = QStringLiteral("履歴を読めません: ") + opened.error + u'\n';
        return report;
    }
    HistoryPeriod period;
    if (since.isValid()) period.from_ms = since.toMSecsSinceEpoch();
    // The CSV header comes out even when no row follows; the tab-separated form has none.
    if (csv) report.output = history_csv::header();
    const QString error = opened.database->for_each(period, [&report, csv](const HistoryRow& row) {
        report.output += csv ? history_csv::line(row) : history_csv::tab_line(row);
        return true;
    });
    // Rows gathered before the failure stay in output, so a report can carry both rows and an
    // error.
    if (!error.isEmpty()) {
        report.exit_code = 1;
        report.errors = QStringLiteral("履歴を読めません: ") + error + u'\n';
    }
    return report;
}

int run_history_report(int argc, char** argv, const QDateTime& since, bool csv) {
    QCoreApplication application(argc, argv);
    const HistoryReport report =
        HistoryReport::of_folder(data_folder::locate(data_folder::program_folder()), since, csv);
    std::fwrite(report.output.constData(), 1, static_cast<std::size_t>(report.output.size()), stdout);
    std::fputs(report.errors.toLocal8Bit().constData(), stderr);
    return report.exit_code;
}
