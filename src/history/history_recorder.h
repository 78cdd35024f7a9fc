#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "core/extended_settings.h"
#include "history/history_row.h"

class BackgroundWork;
class HistoryWriter;

// Takes the rows of the running program and writes them on a worker thread, so that the
// window's thread never waits for the disk. Lines for the log come back to the thread that
// made the recorder. A worker starts with a row and ends once the rows handed to it are
// written, so that the idle program keeps neither a thread nor SQLite. Whatever the worker
// allocates is freed before it ends, so that its memory can go back to the system with it.
class HistoryRecorder final : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& message)>;

    // How long going waits for the rows handed over to be written.
    static constexpr std::chrono::milliseconds kShutdownBound{1000};

    HistoryRecorder(QString folder, Log log, QObject* parent = nullptr);
    // Waits kShutdownBound at most for the rows handed over; a worker still writing then (a
    // database another program keeps locked) goes on with them on its own, telling nobody.
    ~HistoryRecorder() override;

    void apply(const HistoryExtras& settings);
    // Nothing happens while the history is off.
    void record(const HistoryRow& row);
    // Whether rows handed over are still being written, or the worker that wrote them is
    // still there.
    bool busy() const;

Q_SIGNALS:
    // A row was handed to the database (written or not): for tests and watchers.
    void row_done(bool written);

private:
    struct Queue;
    struct RowEnd;
    struct LogGate;
    void post(std::function<void(HistoryWriter&)> job);
    void start_worker();
    void tell_rows_done();

    Log log_;
    HistoryExtras settings_;
    // The rows handed over and not yet told, in the order given.
    std::deque<std::shared_ptr<RowEnd>> handed_;
    // The jobs, in the order given, and whether a worker is taking them; shared with it.
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<LogGate> log_gate_;
    std::shared_ptr<HistoryWriter> writer_;  // used by the jobs alone
    std::unique_ptr<BackgroundWork> work_;   // last: it goes first
};
