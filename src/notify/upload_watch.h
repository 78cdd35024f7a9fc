#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "core/upload_result.h"

// Learns, on the event loop, how a detached upload helper ended: it looks now and then for the
// result file the helper leaves, and for the helper's start script still running. Never waits.
// A newer upload in the same folder takes over the callers of an older one still watched: the
// newer page is the one that stays on the server, so its outcome is theirs too.
class UploadWatch final : public QObject {
    Q_OBJECT
public:
    using Finished = std::function<void(const UploadResult&)>;

    static constexpr int kPollMilliseconds = 200;
    static constexpr int kGiveUpMilliseconds = 10 * 60 * 1000;

    // Watches for the result of the script `script_identity` in `folder`, whose start script
    // runs as `pid`.
    static void watch(const QString& folder, const QByteArray& script_identity, qint64 pid, Finished finished);

private:
    UploadWatch(const QString& folder, QObject* parent);
    void poll();
    void finish(const UploadResult& result);

    QString folder_;
    QByteArray script_;
    qint64 pid_ = 0;
    QList<Finished> waiting_;
    QTimer timer_;
    qint64 started_ms_ = 0;
};
