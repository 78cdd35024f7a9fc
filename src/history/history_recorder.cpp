#include "history/history_recorder.h"

#include <atomic>
#include <mutex>

#include "core/background_work.h"
#include "history/history_writer.h"

struct HistoryRecorder::Queue {
    std::mutex mutex;
    std::deque<std::function<void(HistoryWriter&)>> jobs;
    bool taken = false;  // a worker takes the jobs until none is left
};

// One row's end, made on the recorder's thread and filled in by the worker, so that the
// worker hands back nothing it allocated.
struct HistoryRecorder::RowEnd {
    std::atomic<bool> ended{false};
    bool written = false;  // read once `ended` is set
};

// Where the writer's lines go: the recorder while it is there, nowhere after.
struct HistoryRecorder::LogGate {
    std::mutex mutex;
    HistoryRecorder* recorder = nullptr;
};

HistoryRecorder::HistoryRecorder(QString folder, Log log, QObject* parent)
    : QObject(parent),
      log_(std::move(log)),
      queue_(std::make_shared<Queue>()),
      log_gate_(std::make_shared<LogGate>()),
      work_(std::make_unique<BackgroundWork>(kShutdownBound)) {
    log_gate_->recorder = this;
    // Lines reach the log on this object's thread, and never after it is gone.
    writer_ = std::make_shared<HistoryWriter>(std::move(folder), [gate = log_gate_](const QString& message) {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->recorder == nullptr) return;
        HistoryRecorder* recorder = gate->recorder;
        QMetaObject::invokeMethod(recorder, [recorder, message] {
            if (recorder->log_) recorder->log_(message);
        }, Qt::QueuedConnection);
    });
}

HistoryRecorder::~HistoryRecorder() {
    {
        const std::lock_guard<std::mutex> lock(log_gate_->mutex);
        log_gate_->recorder = nullptr;
    }
    work_.reset();
}

void HistoryRecorder::apply(const HistoryExtras& settings) { settings_ = settings; }

void HistoryRecorder::record(const HistoryRow& row) {
    if (!settings_.enabled) return;
    auto end = std::make_shared<RowEnd>();
    handed_.push_back(end);
    post([row, days = settings_.keep_days, end](HistoryWriter& writer) {
        writer.set_keep_days(days);
        end->written = writer.write(row);
        end->ended.store(true, std::memory_order_release);
    });
}

bool HistoryRecorder::busy() const { return !handed_.empty() || work_->running() > 0; }

void HistoryRecorder::post(std::function<void(HistoryWriter&)> job) {
    bool start = false;
    {
        const std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        start = !queue_->taken;
        queue_->taken = true;
    }
    if (start) start_worker();
}

// A worker ends as soon as no row waits; a row every half hour starts a new one.
void HistoryRecorder::start_worker() {
    work_->run(
        [queue = queue_, writer = writer_] {
            for (;;) {
                std::function<void(HistoryWriter&)> job;
                {
                    const std::lock_guard<std::mutex> lock(queue->mutex);
                    if (queue->jobs.empty()) {
                        queue->taken = false;
                        return;
                    }
                    job = std::move(queue->jobs.front());
                    queue->jobs.pop_front();
                }
                job(*writer);
            }
        },
        [this] { tell_rows_done(); });
}

// Every row the worker has ended, in the order handed over; those a later worker is still
// writing are told when it ends.
void HistoryRecorder::tell_rows_done() {
    while (!handed_.empty() && handed_.front()->ended.load(std::memory_order_acquire)) {
        const bool written = handed_.front()->written;
        handed_.pop_front();
        Q_EMIT row_done(written);
    }
}
