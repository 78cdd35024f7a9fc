#pragma once

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>

// Replaces one file by a complete new content, or leaves the old one as it was.
// The content goes into a temporary file beside the target and is flushed and checked before it
// is renamed over the old file, so a full disk never leaves a cut or empty file. Where the folder
// does not allow creating files but the file itself may be written, the file is written in place
// instead, and only when the disk has room for the whole content.
class FileReplacement {
public:
    enum class Access {
        Default,    // the old file's permissions, or the usual ones for a new file
        OwnerOnly,  // readable by the owner alone from the moment the new file exists
    };

    explicit FileReplacement(const QString& path, Access access = Access::Default);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Writes the whole content. Through a temporary file the old file is untouched until
    // commit(); in place, the new content stands from here on. Empty on success, otherwise what
    // failed; a failed temporary file is discarded.
    QString write(const QByteArray& content);
    // Puts the written content in place of the old file. Empty on success.
    QString commit();

private:
    QFileDevice* open_for(qsizetype size);
    bool may_write_in_place(qsizetype size) const;
    QString failure(const QFileDevice& file) const;
    QString fail_and_discard(QFileDevice& file);
    QString commit_owner_only();

    QString path_;
    Access access_;
    QSaveFile replacement_;
    QTemporaryFile owner_only_;  // created with mode 0600
    QFile in_place_;
    QFileDevice* written_ = nullptr;
};
