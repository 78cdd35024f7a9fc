#include "platform/config_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace config_home {
namespace {

QString home_folder(const QProcessEnvironment& environment) {
    const QString home = environment.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::homePath() : home;
}

bool make_one_folder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return true;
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
    if (parent != info.absoluteFilePath()) {
        if (QString failed = make_private_folder(parent); !failed.isEmpty()) return failed;
    }
    return make_one_folder(info.absoluteFilePath()) ? QString() : info.absoluteFilePath();
}

}  // namespace config_home
