#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "core/extended_settings.h"
#include "history/history_row.h"

class HistoryWriter;
class QThread;

// Takes the rows of the running program and writes them on a thread of its own, so that the
// window's thread never waits for the disk. Lines for the log come back to the thread that
// made the recorder. The thread starts with a row and ends once the rows handed to it are
// written, so that the idle program keeps neither it nor SQLite; destroying the recorder
// writes what was handed to it before it ends. Whatever the thread allocates is freed before
// it ends, so that its memory can go back to the system with it.
class HistoryRecorder final : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& message)>;

    HistoryRecorder(QString folder, Log log, QObject* parent = nullptr);
    ~HistoryRecorder() override;

    void apply(const HistoryExtras& settings);
    // Nothing happens while the history is off.
    void record(const HistoryRow& row);
    // Whether rows handed over are still being written, or the thread that wrote them is
    // still there.
    bool busy() const;

protected:
    bool event(QEvent* event) override;

Q_SIGNALS:
    // A row was handed to the database (written or not): for tests and watchers.
    void row_done(bool written);

private:
    struct Queue;
    void post(std::function<void(HistoryWriter&)> job);
    void start_thread();

    Log log_;
    HistoryExtras settings_;
    int pending_ = 0;  // rows handed over and not yet done
    // The jobs, in the order given, and whether a thread is taking them; shared with it.
    std::shared_ptr<Queue> queue_;
    // The threads that took jobs and are not yet deleted: the one taking them, and those that
    // ended before the next row came.
    QList<QThread*> threads_;
    std::shared_ptr<HistoryWriter> writer_;  // used by the jobs alone
};
