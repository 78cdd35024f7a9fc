#include "script_claim.h"

#include "core/file_identity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString system_error() { return QString::fromLocal8Bit(std::strerror(errno)); }

ScriptClaim refused(const QString& why) { return {ScriptClaim::Outcome::Refused, {}, why, {}}; }

// What stands at `path` may be read as a script; an empty text when it may.
QString unfit_reason(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return QStringLiteral("通常のファイルではありません");
    if (info.st_size > ScriptClaim::kMaxBytes) return QStringLiteral("1 MiB を超えています");
    return {};
}

ScriptClaim read_claimed(const QByteArray& claimed) {
    // Not following a symlink, and not waiting on a FIFO that was swapped in meanwhile.
    const int fd = ::open(claimed.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refused(system_error());
    struct stat info {};
    QString why = ::fstat(fd, &info) == 0 ? unfit_reason(info) : system_error();
    const QByteArray identity = file_identity_of_descriptor(fd);
    QByteArray bytes;
    if (why.isEmpty()) {
        bytes.resize(ScriptClaim::kMaxBytes + 1);
        qsizetype filled = 0;
        ssize_t n = 0;
        while (filled < bytes.size() && (n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled))) > 0)
            filled += n;
        if (n < 0) why = system_error();
        if (filled > ScriptClaim::kMaxBytes) why = QStringLiteral("1 MiB を超えています");
        bytes.truncate(filled);
    }
    ::close(fd);
    if (!why.isEmpty()) return refused(why);
    return {ScriptClaim::Outcome::Taken, bytes, {}, identity};
}

}  // namespace

ScriptClaim ScriptClaim::take(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT) return {Outcome::AlreadyTaken, {}, {}, {}};
        return refused(system_error());
    }
    // Anything but a regular file is left alone; a regular one is taken and deleted even when
    // it is refused for its size, since it may hold a password all the same.
    if (!S_ISREG(info.st_mode)) return refused(unfit_reason(info));

    const QByteArray claimed = native + '.' + QByteArray::number(::getpid());
    if (::rename(native.constData(), claimed.constData()) != 0) {
        if (errno == ENOENT) return {Outcome::AlreadyTaken, {}, {}, {}};
        return refused(system_error());
    }
    ScriptClaim claim = read_claimed(claimed);
    ::unlink(claimed.constData());
    return claim;
}
