#include "app/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace data_folder {

namespace {

QString home_folder(const QProcessEnvironment& environment) {
    const QString home = environment.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::homePath() : home;
}

bool make_one_folder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return true;
    const int error = errno;
    if (error == EEXIST && QFileInfo(path).isDir()) return true;
    errno = error;
    return false;
}

}  // namespace

QString choose(const QString& program_dir, const QProcessEnvironment& environment) {
    const QString folder = locate(program_dir, environment);
    if (folder == program_dir) return folder;
    if (!make_private_folder(folder)) {
        const int error = errno;
        std::fprintf(stderr, "adrio: %s: %s\n",
                     qUtf8Printable(QStringLiteral("%1 を作れません").arg(QDir::toNativeSeparators(folder))),
                     std::strerror(error));
    }
    return folder;
}

QString locate(const QString& program_dir, const QProcessEnvironment& environment) {
    return is_writable_folder(program_dir) ? program_dir : config_folder(environment);
}

QString config_folder(const QProcessEnvironment& environment) {
    QString base = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (!QDir::isAbsolutePath(base)) base = QDir(home_folder(environment)).filePath(QStringLiteral(".config"));
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("adrio")));
}

bool make_private_folder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !make_private_folder(parent)) return false;
    return make_one_folder(info.absoluteFilePath());
}

bool is_writable_folder(const QString& path) {
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

}  // namespace data_folder
