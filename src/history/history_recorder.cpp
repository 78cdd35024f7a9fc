#include "history/history_recorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <deque>
#include <mutex>

#include "history/history_writer.h"

struct HistoryRecorder::Queue {
    std::mutex mutex;
    std::deque<std::function<void(HistoryWriter&)>> jobs;
    bool taken = false;  // a thread takes the jobs until none is left
};

HistoryRecorder::HistoryRecorder(QString folder, Log log, QObject* parent)
    : QObject(parent), log_(std::move(log)), queue_(std::make_shared<Queue>()) {
    QPointer<HistoryRecorder> self(this);
    // Lines reach the log on this object's thread, and never after it is gone.
    writer_ = std::make_shared<HistoryWriter>(std::move(folder), [self](const QString& message) {
        QMetaObject::invokeMethod(self.data(), [self, message] {
            if (self && self->log_) self->log_(message);
        });
    });
}

// The rows still to be written are written first.
HistoryRecorder::~HistoryRecorder() {
    for (QThread* thread : std::as_const(threads_)) thread->wait();
}

void HistoryRecorder::apply(const HistoryExtras& settings) { settings_ = settings; }

namespace {

// That a row was handed to the database, from the writer's thread to the recorder's. Made on
// the recorder's thread and freed there after delivery, so that the writer's thread hands back
// nothing it allocated.
class RowDoneEvent final : public QEvent {
public:
    static QEvent::Type kind() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    RowDoneEvent() : QEvent(kind()) {}
    bool written = false;
};

}  // namespace

void HistoryRecorder::record(const HistoryRow& row) {
    if (!settings_.enabled) return;
    ++pending_;
    auto* done = new RowDoneEvent;
    post([row, days = settings_.keep_days, done, self = this](HistoryWriter& writer) {
        writer.set_keep_days(days);
        done->written = writer.write(row);
        // The recorder waits for its threads before it goes.
        QCoreApplication::postEvent(self, done);
    });
}

bool HistoryRecorder::event(QEvent* event) {
    if (event->type() != RowDoneEvent::kind()) return QObject::event(event);
    --pending_;
    Q_EMIT row_done(static_cast<RowDoneEvent*>(event)->written);
    return true;
}

bool HistoryRecorder::busy() const {
    if (pending_ > 0) return true;
    for (const QThread* thread : threads_)
        if (!thread->isFinished()) return true;
    return false;
}

void HistoryRecorder::post(std::function<void(HistoryWriter&)> job) {
    bool start = false;
    {
        const std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        start = !queue_->taken;
        queue_->taken = true;
    }
    if (start) start_thread();
}

// A thread of its own, made here, rather than one of a pool: a pool's thread files itself in
// the pool's lists when it waits and when it ends, and those lists, allocated on that thread,
// would outlive it and keep its memory from going back. This one allocates nothing that
// outlives it and reports through events made here; it ends as soon as no row waits, and a
// row every half hour starts a new one. The threads that ended are deleted here, with the
// next one.
void HistoryRecorder::start_thread() {
    threads_.removeIf([](QThread* thread) {
        if (!thread->isFinished()) return false;
        thread->wait();
        delete thread;
        return true;
    });
    QThread* thread = QThread::create([queue = queue_, writer = writer_] {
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
    });
    thread->setObjectName(QStringLiteral("history"));
    thread->setParent(this);
    threads_.append(thread);
    thread->start();
}
