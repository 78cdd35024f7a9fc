/*
 * Moves the calling thread into new namespaces with unshare(2) and runs shell commands there.
 * prepare() has to succeed first: it sets the flag that fresh() checks, or leaves its reason in
 * prepare_error for fresh() to hand on. run() acts on the network namespace the calling thread is
 * in, because the processes it starts inherit it.
 */
#include "support/network_namespace.h"

#include <QProcess>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace network_namespace {
namespace {

bool prepared = false;
QString prepare_error;

bool write_text(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an id map in a single write, so a short write counts as a failure and is
    // not continued.
    const bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
    return ok;
}

QString system_error() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

bool prepare() {
    if (::geteuid() != 0) {
        // Both ids are read before unshare(): in a new user namespace without a map they would
        // read as the overflow id.
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER) != 0) {
            prepare_error = QStringLiteral("no user namespace: ") + system_error();
            return false;
        }
        // Without root, the kernel refuses a gid_map until setgroups is denied, so this comes
        // before the maps.
        write_text("/proc/self/setgroups", "deny");
        // A map line is inside id, outside id, count: for uid 1000, "0 1000 1" makes this user
        // root inside and maps no other id.
        if (!write_text("/proc/self/uid_map", "0 " + uid + " 1") || !write_text("/proc/self/gid_map", "0 " + gid + " 1")) {
            prepare_error = QStringLiteral("no identity map: ") + system_error();
            return false;
        }
    }
    prepared = true;
    return true;
}

bool fresh(QString* why) {
    if (!prepared) {
        *why = prepare_error.isEmpty() ? QStringLiteral("network_namespace::prepare() was not called") : prepare_error;
        return false;
    }
    // Affects the calling thread only; each call leaves the previous network namespace for a new,
    // empty one.
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("no network namespace: ") + system_error();
        return false;
    }
    return true;
}

bool run(const QStringList& commands, QString* why) {
    for (const QString& command : commands) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        // A timeout of 30 seconds, a crash and a non-zero exit code all end the run, and later
        // commands are not started.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            *why = command + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
            return false;
        }
    }
    return true;
}

}  // namespace network_namespace
