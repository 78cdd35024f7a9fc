#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "core/extended_settings.h"
#include "history/history_row.h"

class QThread;
class HistoryWriter;

// Takes the rows of the running program and writes them on a thread of its own, so that the
// window's thread never waits for the disk. Lines for the log come back to the thread that
// made the recorder. The thread starts with the first row; destroying the recorder writes
// what was handed to it before it ends.
class HistoryRecorder final : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& message)>;

    HistoryRecorder(QString folder, Log log, QObject* parent = nullptr);
    ~HistoryRecorder() override;

    void apply(const HistoryExtras& settings);
    // Nothing happens while the history is off.
    void record(const HistoryRow& row);

Q_SIGNALS:
    // A row was handed to the database (written or not): for tests and watchers.
    void row_done(bool written);

private:
    void post(std::function<void(HistoryWriter&)> job);

    QString folder_;
    Log log_;
    HistoryExtras settings_;
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;  // lives on thread_, owns the writer
    std::shared_ptr<HistoryWriter> writer_;
};
