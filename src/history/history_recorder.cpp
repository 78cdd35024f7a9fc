#include "history/history_recorder.h"

#include <QPointer>
#include <QThread>

#include "history/history_writer.h"

HistoryRecorder::HistoryRecorder(QString folder, Log log, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), log_(std::move(log)) {}

HistoryRecorder::~HistoryRecorder() {
    if (thread_ == nullptr) return;
    // Queued behind the rows still to be written.
    QMetaObject::invokeMethod(worker_, [thread = thread_, writer = writer_] {
        writer->close();
        thread->quit();
    });
    thread_->wait();
    delete worker_;
    delete thread_;
}

void HistoryRecorder::apply(const HistoryExtras& settings) {
    settings_ = settings;
    if (thread_ != nullptr)
        post([days = settings.keep_days](HistoryWriter& writer) { writer.set_keep_days(days); });
}

void HistoryRecorder::record(const HistoryRow& row) {
    if (!settings_.enabled) return;
    post([row, self = QPointer<HistoryRecorder>(this)](HistoryWriter& writer) {
        const bool written = writer.write(row);
        QMetaObject::invokeMethod(self.data(), [self, written] {
            if (self) Q_EMIT self->row_done(written);
        });
    });
}

void HistoryRecorder::post(std::function<void(HistoryWriter&)> job) {
    if (thread_ == nullptr) {
        QPointer<HistoryRecorder> self(this);
        // Lines reach the log on this object's thread, and never after it is gone.
        writer_ = std::make_shared<HistoryWriter>(folder_, [self](const QString& message) {
            QMetaObject::invokeMethod(self.data(), [self, message] {
                if (self && self->log_) self->log_(message);
            });
        });
        writer_->set_keep_days(settings_.keep_days);
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("history"));
        worker_ = new QObject;
        worker_->moveToThread(thread_);
        thread_->start(QThread::LowPriority);
    }
    QMetaObject::invokeMethod(worker_, [writer = writer_, job = std::move(job)] { job(*writer); });
}
