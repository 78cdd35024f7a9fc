/*
 * Decides which folder holds the program's files and creates it when needed. locate() makes the
 * decision from two tests of the program folder, whether it is writable and whether an
 * installation's mark names it; choose() takes that answer and creates the configuration folder if
 * it was picked. Folder names are handed to the system calls as bytes, because a path on disk need
 * not be valid text.
 */
#include "app/data_folder.h"

#include "core/small_file.h"
#include "platform/config_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data_folder {
namespace {

// The bytes of the running program's own path, as the kernel has it.
QByteArray native_program_path() {
    // readlink() cuts a long path without an error, so a result that fills the buffer may be
    // incomplete: 4096 bytes returned means another try with 8192.
    QByteArray path(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), std::size_t(path.size()));
        if (length < 0) return {};
        if (length < path.size()) return path.left(length);
        path.resize(path.size() * 2);
    }
}

}  // namespace

QString program_folder() {
    const QByteArray program = native_program_path();
    const qsizetype slash = program.lastIndexOf('/');
    if (slash < 0) return QCoreApplication::applicationDirPath();
    // For a program directly in the root folder the slash is at 0, and cutting there would leave
    // an empty path.
    const QByteArray folder = slash == 0 ? QByteArray("/") : program.left(slash);
    const QString text = QFile::decodeName(folder);
    // Converting back shows whether the text still names the same bytes; if not, opening it would
    // miss the folder.
    if (QFile::encodeName(text) == folder) return text;
    // O_PATH needs no read permission on the folder, and O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int descriptor = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return text;
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(descriptor);
}

QString choose(const QString& program_dir, const QProcessEnvironment& environment) {
    const QString folder = locate(program_dir, environment);
    if (folder == program_dir) return folder;
    if (!make_private_folder(folder)) {
        // Taken before the message is built, since those calls may change errno.
        const int error = errno;
        std::fprintf(stderr, "adrio: %s: %s\n",
                     qUtf8Printable(QStringLiteral("%1 を作れません").arg(QDir::toNativeSeparators(folder))),
                     std::strerror(error));
    }
    return folder;
}

QString locate(const QString& program_dir, const QProcessEnvironment& environment) {
    return is_writable_folder(program_dir) && !is_installed_folder(program_dir) ? program_dir
                                                                                : config_folder(environment);
}

QString config_folder(const QProcessEnvironment& environment) {
    return QDir(config_home::folder(environment)).filePath(QStringLiteral("adrio"));
}

bool make_private_folder(const QString& path) { return config_home::make_private_folder(path).isEmpty(); }

bool is_installed_folder(const QString& path) {
    const std::optional<QByteArray> mark =
        read_small_regular_file(QDir(path).filePath(QLatin1String(kInstalledFolderMark)), 4096);
    if (!mark) return false;
    const QByteArray installed = mark->trimmed();
    // A relative path would be resolved against the current directory, so it counts as no mark.
    if (!installed.startsWith('/')) return false;
    struct stat named {};
    struct stat folder {};
    // Device and inode are compared instead of the text, so a folder reached through a symbolic
    // link still matches its mark.
    return ::stat(installed.constData(), &named) == 0 && ::stat(QFile::encodeName(path).constData(), &folder) == 0 &&
           named.st_dev == folder.st_dev && named.st_ino == folder.st_ino;
}

bool is_writable_folder(const QString& path) {
    // Creating a file in a folder takes both write and search permission.
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

}  // namespace data_folder
