#include "app/data_folder.h"

#include "platform/config_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace data_folder {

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
    return QDir(config_home::folder(environment)).filePath(QStringLiteral("adrio"));
}

bool make_private_folder(const QString& path) { return config_home::make_private_folder(path).isEmpty(); }

bool is_writable_folder(const QString& path) {
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

}  // namespace data_folder
