#include "history/history_recorder.h"

#include <QPointer>

#include "history/history_writer.h"

HistoryRecorder::HistoryRecorder(QString folder, Log log, QObject* parent) : QObject(parent), log_(std::move(log)) {
    pool_.setObjectName(QStringLiteral("history"));
    pool_.setMaxThreadCount(1);
    // The thread ends as soon as no row waits; a row every half hour starts a new one.
    pool_.setExpiryTimeout(0);
    QPointer<HistoryRecorder> self(this);
    // Lines reach the log on this object's thread, and never after it is gone.
    writer_ = std::make_shared<HistoryWriter>(std::move(folder), [self](const QString& message) {
        QMetaObject::invokeMethod(self.data(), [self, message] {
            if (self && self->log_) self->log_(message);
        });
    });
}

// The rows still to be written are written first.
HistoryRecorder::~HistoryRecorder() { pool_.waitForDone(); }

void HistoryRecorder::apply(const HistoryExtras& settings) { settings_ = settings; }

void HistoryRecorder::record(const HistoryRow& row) {
    if (!settings_.enabled) return;
    ++pending_;
    post([row, days = settings_.keep_days, self = QPointer<HistoryRecorder>(this)](HistoryWriter& writer) {
        writer.set_keep_days(days);
        const bool written = writer.write(row);
        QMetaObject::invokeMethod(self.data(), [self, written] {
            if (!self) return;
            --self->pending_;
            Q_EMIT self->row_done(written);
        });
    });
}

bool HistoryRecorder::busy() const { return pending_ > 0 || pool_.activeThreadCount() > 0; }

void HistoryRecorder::post(std::function<void(HistoryWriter&)> job) {
    pool_.start([writer = writer_, job = std::move(job)] { job(*writer); });
}
