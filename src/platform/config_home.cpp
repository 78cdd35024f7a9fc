/*
 * Works out the user's configuration folder from the environment, with the password database as a
 * fallback, and creates folders with owner-only permission. Creation recurses to the outermost
 * missing parent first and stops at the first failure.
 */
#include "platform/config_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace config_home {
namespace {

// The current user's home folder as the password database has it; empty when it has none.
QString account_home_folder() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when there is no fixed limit, hence the fallback size. The loop below
    // doubles the buffer on ERANGE until it holds at least 1 MiB; a failure at that size counts as
    // no entry.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return QFile::decodeName(found->pw_dir);
}

QString home_folder(const QProcessEnvironment& environment) {
    const QString home = environment.value(QStringLiteral("HOME"));
    if (!home.isEmpty()) return home;
    const QString from_accounts = account_home_folder();
    return from_accounts.isEmpty() ? QDir::homePath() : from_accounts;
}

bool make_one_folder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return true;
    // Saved at once because the isDir() check may change errno. A folder that someone else created
    // in the meantime counts as success; anything else under that name is reported as ENOTDIR.
    const int error = errno;
    if (error == EEXIST && QFileInfo(path).isDir()) return true;
    errno = error == EEXIST ? ENOTDIR : error;
    return false;
}

}  // namespace

QString folder(const QProcessEnvironment& environment) {
    const QString configured = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (QDir::isAbsolutePath(configured)) return QDir::cleanPath(configured);
    return QDir::cleanPath(QDir(home_folder(environment)).filePath(QStringLiteral(".config")));
}

QString make_private_folder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return {};
    const QString parent = info.absolutePath();
    // The root is its own parent, which ends the recursion.
    if (parent != info.absoluteFilePath()) {
        if (QString failed = make_private_folder(parent); !failed.isEmpty()) return failed;
    }
    return make_one_folder(info.absoluteFilePath()) ? QString() : info.absoluteFilePath();
}

}  // namespace config_home
