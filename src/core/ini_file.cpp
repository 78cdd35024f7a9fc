/*
 * Reads an INI file into an IniText, and merges a change by rereading, editing and replacing the
 * file whole, so that edits made on disk since an earlier read() are kept.
 */
#include "core/ini_file.h"

#include <QDir>
#include <QFileInfo>

#include "core/file_replacement.h"
#include "core/small_file.h"

namespace ini_file {

Reading read(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a dangling link needs its own test or it would count as missing.
    if (!info.exists() && !info.isSymLink()) return {State::Missing, {}};
    const std::optional<QByteArray> bytes = read_small_regular_file(path, kMaxBytes);
    if (!bytes) return {State::Unreadable, {}};
    return {State::Read, IniText::parse(*bytes)};
}

QString merge(const QString& path, const std::function<void(IniText&)>& change) {
    Reading reading = read(path);
    if (reading.state == State::Unreadable)
        return QStringLiteral("%1 を読めないため、上書きしませんでした").arg(QDir::toNativeSeparators(path));
    change(reading.ini);
    // A link stays a link: its target is the file replaced.
    const QFileInfo info(path);
    // Renaming over the link itself would turn it into a plain file.
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    if (target.isEmpty()) return QStringLiteral("%1 のリンク先がありません").arg(QDir::toNativeSeparators(path));
    FileReplacement replacement(target, FileReplacement::Access::OwnerOnly);
    QString error = replacement.write(reading.ini.bytes());
    if (error.isEmpty()) error = replacement.commit();
    return error;
}

}  // namespace ini_file
