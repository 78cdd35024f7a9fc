#include "core/file_replacement.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

FileReplacement::FileReplacement(const QString& path, Access access)
    : replacement_(path), in_place_(path), access_(access) {}

QString FileReplacement::write(const QByteArray& content) {
    QFileDevice& file = open_for(content.size());
    if (!file.isOpen()) return failure(file);
    // Before anything is written, so that the content is never readable by others.
    if (access_ == Access::OwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail_and_discard(file);
    // The buffered bytes reach the disk only at flush(), where a full disk shows.
    if (file.write(content) != content.size() || !file.flush() || file.error() != QFileDevice::NoError)
        return fail_and_discard(file);
    return {};
}

QString FileReplacement::commit() {
    if (in_place_.isOpen()) {
        in_place_.close();
        return in_place_.error() == QFileDevice::NoError ? QString() : failure(in_place_);
    }
    if (!replacement_.commit()) return failure(replacement_);
    return {};
}

QFileDevice& FileReplacement::open_for(qsizetype size) {
    if (replacement_.open(QIODevice::WriteOnly) || !may_write_in_place(size)) return replacement_;
    in_place_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    return in_place_;
}

bool FileReplacement::may_write_in_place(qsizetype size) const {
    const QFileInfo target(in_place_.fileName());
    const QFileInfo folder(target.absolutePath());
    if (folder.isWritable() || !target.isFile() || !target.isWritable()) return false;
    // Writing in place empties the old file first: only with room for all of the new one.
    return QStorageInfo(folder.absoluteFilePath()).bytesAvailable() > size;
}

QString FileReplacement::failure(const QFileDevice& file) {
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
}

QString FileReplacement::fail_and_discard(QFileDevice& file) {
    const QString why = failure(file);
    if (&file == &replacement_) replacement_.cancelWriting();
    return why;
}
