#include "app/single_instance.h"

#include <QDir>

SingleInstance::SingleInstance(const QString& data_dir)
    : lock_path_(QDir(data_dir).filePath(QStringLiteral(".adrio.lock"))), lock_(lock_path_) {
    // A running program holds its lock for days; only a dead owner makes a lock stale.
    lock_.setStaleLockTime(0);
}

SingleInstance::Result SingleInstance::acquire() {
    if (lock_.tryLock(0)) return Result::Acquired;
    return lock_.error() == QLockFile::LockFailedError ? Result::HeldByAnother : Result::Unavailable;
}

void SingleInstance::release() {
    if (lock_.isLocked()) lock_.unlock();
}
