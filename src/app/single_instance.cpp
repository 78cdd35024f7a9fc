#include "app/single_instance.h"

#include <QDir>

SingleInstance::SingleInstance(const QString& data_dir)
    : lock_path_(QDir(data_dir).filePath(QStringLiteral(".adrio.lock"))), lock_(lock_path_) {
    // A running program holds its lock for days; only a dead owner makes a lock stale.
    lock_.setStaleLockTime(0);
}

SingleInstance::Result SingleInstance::acquire() {
    if (lock_.tryLock(0)) return Result::Acquired;
    if (lock_.error() != QLockFile::LockFailedError) return Result::Unavailable;
    if (owner_is_readable() || !lock_.removeStaleLockFile() || !lock_.tryLock(0)) return Result::HeldByAnother;
    return Result::Acquired;
}

bool SingleInstance::owner_is_readable() {
    qint64 pid = 0;
    QString host;
    QString application;
    return lock_.getLockInfo(&pid, &host, &application);
}

void SingleInstance::release() {
    if (lock_.isLocked()) lock_.unlock();
}
