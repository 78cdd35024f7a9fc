/*
 * Writes new content for a path by one of three routes and records the chosen one in written_.
 * write() must succeed before commit(), which finishes according to written_: QSaveFile commits
 * itself, the owner-only temporary file is synced and renamed here, and the in-place file is just
 * closed. When no route opens, write() reports the temporary file's error.
 */
#include "core/file_replacement.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// The temporary name extends the target's own path, so both lie in one folder, as rename() needs a
// single file system.
FileReplacement::FileReplacement(const QString& path, Access access)
    : path_(path),
      access_(access),
      replacement_(path),
      owner_only_(path + QStringLiteral(".XXXXXX")),
      in_place_(path) {}

QString FileReplacement::write(const QByteArray& content) {
    // A folder of the name could never be replaced; found now, before any other file moves.
    if (QFileInfo(path_).isDir()) return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), QStringLiteral("Is a directory"));
    written_ = open_for(content.size());
    if (written_ == nullptr) return failure(access_ == Access::OwnerOnly ? static_cast<QFileDevice&>(owner_only_)
                                                                         : static_cast<QFileDevice&>(replacement_));
    QFileDevice& file = *written_;
    // Set before the content goes in: an existing file opened in place may still carry wider
    // permissions.
    if (access_ == Access::OwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail_and_discard(file);
    // The buffered bytes reach the disk only at flush(), where a full disk shows.
    if (file.write(content) != content.size() || !file.flush() || file.error() != QFileDevice::NoError)
        return fail_and_discard(file);
    return {};
}

QString FileReplacement::commit() {
    if (written_ == &in_place_) {
        in_place_.close();
        return in_place_.error() == QFileDevice::NoError ? QString() : failure(in_place_);
    }
    if (written_ == &owner_only_) return commit_owner_only();
    if (!replacement_.commit()) return failure(replacement_);
    return {};
}

// The sync is asked for before the rename, lest a crash leave the new name on data not yet on
// disk.
QString FileReplacement::commit_owner_only() {
    ::fsync(owner_only_.handle());
    if (std::rename(QFile::encodeName(owner_only_.fileName()).constData(), QFile::encodeName(path_).constData()) != 0)
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), QString::fromLocal8Bit(std::strerror(errno)));
    // Auto-removal ends only once the rename succeeded; after a failed one the temporary file
    // still goes with the object.
    owner_only_.setAutoRemove(false);
    owner_only_.close();
    return {};
}

QFileDevice* FileReplacement::open_for(qsizetype size) {
    const bool opened = access_ == Access::OwnerOnly ? owner_only_.open() : replacement_.open(QIODevice::WriteOnly);
    if (opened) return access_ == Access::OwnerOnly ? static_cast<QFileDevice*>(&owner_only_) : &replacement_;
    if (!may_write_in_place(size) || !in_place_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return nullptr;
    return &in_place_;
}

bool FileReplacement::may_write_in_place(qsizetype size) const {
    const QFileInfo target(path_);
    const QFileInfo folder(target.absolutePath());
    // In a writable folder the temporary file failed for some other reason, so the old file is not
    // risked. The room must exceed the size: 100 bytes need at least 101 available.
    if (folder.isWritable() || !target.isFile() || !target.isWritable()) return false;
    // Writing in place empties the old file first: only with room for all of the new one.
    return QStorageInfo(folder.absoluteFilePath()).bytesAvailable() > size;
}

QString FileReplacement::failure(const QFileDevice& file) const {
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), file.errorString());
}

QString FileReplacement::fail_and_discard(QFileDevice& file) {
    // Read first, because closing the device clears its error text.
    const QString why = failure(file);
    if (&file == &replacement_) replacement_.cancelWriting();
    if (&file == &owner_only_) owner_only_.close();  // and removed with the object
    return why;
}
