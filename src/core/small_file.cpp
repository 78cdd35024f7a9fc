/*
 * Opens a path, checks through the open descriptor that it is a regular file within the limit,
 * then reads it to the end.
 */
#include "core/small_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool is_small_regular_file(int fd, qint64 max_bytes) {
    struct stat info {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= max_bytes;
}

std::optional<QByteArray> read_at_most(int fd, qint64 max_bytes) {
    QByteArray bytes;
    char buffer[16384];
    // With <=, a file of exactly max_bytes gets one more read, which returns 0 and hands back the
    // bytes.
    while (bytes.size() <= max_bytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) return std::nullopt;
        bytes.append(buffer, n);
    }
    return std::nullopt;  // grew beyond the limit while being read
}

}  // namespace

std::optional<QByteArray> read_small_regular_file(const QString& path, qint64 max_bytes) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || !is_small_regular_file(fd.get(), max_bytes)) return std::nullopt;
    return read_at_most(fd.get(), max_bytes);
}
