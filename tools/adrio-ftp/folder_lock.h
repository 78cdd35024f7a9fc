#pragma once

#include <QString>

// An exclusive lock on a folder, held until the object goes. Runs of the helper on the same
// folder take it before they touch the script and keep it to their end, so they upload one
// after the other, in the order they got it.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits for the lock. False when the folder cannot be opened or locked; `why` says so.
    bool acquire(const QString& folder, QString* why);

private:
    int fd_ = -1;
};
