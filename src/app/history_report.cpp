#include "app/history_report.h"

#include <cerrno>
#include <cstring>

#include "app/data_folder.h"
#include "history/history_csv.h"
#include "history/history_database.h"

namespace history_report {
namespace {

// The rows go out in pieces of about this size.
constexpr qsizetype kPieceBytes = 64 * 1024;

// The lines on their way to a file; false once one could not be written.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { piece_.reserve(kPieceBytes + 4096); }
    QByteArray& piece() { return piece_; }
    bool flush_if_full() { return piece_.size() < kPieceBytes || flush(); }
    bool flush() {
        if (std::fwrite(piece_.constData(), 1, std::size_t(piece_.size()), file_) != std::size_t(piece_.size()))
            error_ = errno;
        piece_.resize(0);
        if (error_ == 0 && std::fflush(file_) != 0) error_ = errno;
        return error_ == 0;
    }
    int error() const { return error_; }

private:
    std::FILE* file_;
    QByteArray piece_;
    int error_ = 0;
};

}  // namespace

int write(const QString& data_dir, const QDateTime& since, bool csv, std::FILE* out, std::FILE* errors) {
    HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(data_dir, HistoryDatabase::Reading::OnePass);
    if (!opened.database) {
        std::fputs((QStringLiteral("履歴を読めません: ") + opened.error + u'\n').toLocal8Bit().constData(), errors);
        return 1;
    }
    HistoryPeriod period;
    if (since.isValid()) period.from_ms = since.toMSecsSinceEpoch();
    Output output(out);
    if (csv) output.piece().append(history_csv::header());
    const QString error = opened.database->for_each_text(period, [&output, csv](const HistoryRowText& row) {
        if (csv)
            history_csv::append_line(output.piece(), row);
        else
            history_csv::append_tab_line(output.piece(), row);
        return output.flush_if_full();
    });
    if (!output.flush()) {
        std::fputs((QStringLiteral("履歴を書き出せませんでした: ") + QString::fromLocal8Bit(std::strerror(output.error())) + u'\n')
                       .toLocal8Bit()
                       .constData(),
                   errors);
        return 1;
    }
    if (!error.isEmpty()) {
        std::fputs((QStringLiteral("履歴を読めません: ") + error + u'\n').toLocal8Bit().constData(), errors);
        return 1;
    }
    return 0;
}

}  // namespace history_report

int run_history_report(const QDateTime& since, bool csv) {
    // No QCoreApplication: nothing here needs an event loop, and its set-up would be most of
    // the memory the rows' pass takes.
    return history_report::write(data_folder::locate(data_folder::program_folder()), since, csv, stdout, stderr);
}
