/*
 * Turns a file's stat fields into one comparable text, by path or by open descriptor; both go
 * through identity_of, so an unchanged file gives equal bytes either way.
 */
#include "core/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace {

QByteArray identity_of(const struct stat& info) {
    return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino)) + ':' +
           QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(info.st_mtim.tv_nsec));
}

}  // namespace

QByteArray file_identity(const QString& path) {
    struct stat info {};
    // lstat reads a link itself, not the file it points to.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return identity_of(info);
}

QByteArray file_identity_of_descriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    return identity_of(info);
}
