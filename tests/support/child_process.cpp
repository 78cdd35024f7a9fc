/*
 * Lets a test change its user or mounts in a forked child, leaving the test program as it was.
 * run_in_child() carries the body's result back as an exit status. Within the body,
 * mount_small_disk() needs a mount namespace before it can mount, and without root gets it through
 * a user namespace.
 */
#include "support/child_process.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool write_text(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an id map in a single write, so a short write counts as failure and is not
    // continued.
    const bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// A user namespace in which this user is root, so that it may mount.
bool enter_user_namespace() {
    // Both ids are read before unshare(); afterwards the process sees the overflow ids until the
    // maps are written.
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Without root, the kernel refuses a gid_map until setgroups is denied. A failure here shows
    // up in the gid_map write.
    write_text("/proc/self/setgroups", "deny");
    // For user 1000 the line is "0 1000 1": id 0 inside is 1000 outside, for a range of one id.
    return write_text("/proc/self/uid_map", "0 " + uid + " 1") && write_text("/proc/self/gid_map", "0 " + gid + " 1");
}

}  // namespace

int run_in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    // _exit() skips the exit handlers and static destructors inherited from the parent. Only the
    // low eight bits survive: 256 comes back as 0.
    if (pid == 0) ::_exit(body() & 0xff);
    int status = 0;
    // A signal may interrupt the wait, which is then taken up again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool mount_small_disk(const QString& folder, qint64 bytes, QString* why) {
    const bool in_namespace = ::geteuid() == 0 ? ::unshare(CLONE_NEWNS) == 0 : enter_user_namespace();
    // Private first, so that nothing mounted here shows outside the namespace.
    if (!in_namespace || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // tmpfs rounds the size up to whole pages: 5000 bytes become 8192 with pages of 4096.
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        *why = QStringLiteral("no tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

void fill_disk(const QString& folder) {
    QFile filler(QDir(folder).filePath(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    // The first short write ends the block loop; single bytes then use up what may be left. The
    // file is unbuffered, so a full disk shows at once in the result of write().
    while (filler.write(block.left(1)) == 1) {
    }
}

bool become_unprivileged_user() {
    // The user id goes last, because changing the groups needs the root rights that setuid() gives
    // up.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 && ::setuid(kUnprivilegedId) == 0;
}
