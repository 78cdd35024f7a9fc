/*
 * Polls, per folder, for the end of a detached process and passes one outcome to the waiting
 * callbacks. watch() creates or reuses the folder's object and restarts its clock; poll() weighs
 * the result file, the process and the elapsed time, and finish() delivers the outcome and retires
 * the object. The map of watches has no lock, so this belongs on the application's thread.
 */
#include "notify/upload_watch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QPointer>

#include <signal.h>

#include <cerrno>

#include "core/small_file.h"

namespace {

QHash<QString, QPointer<UploadWatch>>& watches() {
    static QHash<QString, QPointer<UploadWatch>> all;
    return all;
}

// Alive and not a zombie that nobody has reaped yet.
bool process_runs(qint64 pid) {
    // A pid of 0 or below would make kill() address process groups. EPERM still proves that the
    // process exists, under another user.
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM)) return false;
    const auto stat = read_small_regular_file(QStringLiteral("/proc/%1/stat").arg(pid), 4096);
    if (!stat) return true;
    // The process name may itself contain a closing parenthesis, so the last one counts. In "12
    // (sh) Z 1" it is at 6 and the state at 8.
    const qsizetype end_of_name = stat->lastIndexOf(')');
    return end_of_name < 0 || stat->mid(end_of_name + 2, 1) != "Z";
}

}  // namespace

UploadWatch::UploadWatch(const QString& folder, QObject* parent) : QObject(parent), folder_(folder) {
    timer_.setInterval(kPollMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &UploadWatch::poll);
}

void UploadWatch::watch(const QString& folder, const QByteArray& script_identity, qint64 pid, Finished finished) {
    QPointer<UploadWatch>& slot = watches()[folder];
    if (!slot) slot = new UploadWatch(folder, QCoreApplication::instance());
    // Replacing the identity makes poll() ignore a result left by the previous script.
    slot->script_ = script_identity;
    slot->pid_ = pid;
    slot->started_ms_ = QDateTime::currentMSecsSinceEpoch();
    if (finished) slot->waiting_.append(std::move(finished));
    slot->timer_.start();
}

void UploadWatch::poll() {
    const auto read_result = [this]() -> std::optional<UploadResult> {
        const auto bytes = read_small_regular_file(QDir(folder_).filePath(UploadResult::kFileName), UploadResult::kMaxBytes);
        if (!bytes) return std::nullopt;
        UploadResult result = UploadResult::from_bytes(*bytes);
        if (result.script.isEmpty() || result.script != script_) return std::nullopt;
        return result;
    };
    // Looked at before the helper's state, so that a result left just before it ended counts.
    const bool running = process_runs(pid_);
    if (const std::optional<UploadResult> result = read_result()) return finish(*result);
    if (running && QDateTime::currentMSecsSinceEpoch() - started_ms_ < kGiveUpMilliseconds) return;
    UploadResult failure;
    failure.reason = running ? QStringLiteral("アップロードプログラムが終わりません")
                             : QStringLiteral("アップロードプログラムが結果を残さずに終了しました");
    finish(failure);
}

void UploadWatch::finish(const UploadResult& result) {
    timer_.stop();
    // The callbacks run from a local list after the map entry is gone, so one that starts another
    // upload in this folder gets a new watch instead of this dying one.
    const QList<Finished> waiting = std::exchange(waiting_, {});
    watches().remove(folder_);
    deleteLater();
    for (const Finished& finished : waiting) finished(result);
}
