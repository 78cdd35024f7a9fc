/*
 * Locks the folder's own descriptor with flock, so closing it in the destructor is what lets the
 * next run in.
 */
#include "folder_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::acquire(const QString& folder, QString* why) {
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int result = 0;
    // A signal can interrupt the wait with EINTR; the loop then waits again.
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
