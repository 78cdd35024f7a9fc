#include "secrets/secrets_file.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/ini_file.h"

namespace secrets_file {
namespace {

// Splits at the first slash: "mail/password" gives "mail" and "password", and a further slash
// stays in the key.
std::pair<QString, QString> section_and_key(const QString& name) {
    const qsizetype slash = name.indexOf(u'/');
    return {name.left(slash), name.mid(slash + 1)};
}

std::optional<QString> value_in(const IniText& ini, const QString& name) {
    const auto [section, key] = section_and_key(name);
    std::optional<QString> value = ini.value(section, key);
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

// Why the file that the reader refused cannot be read; asked afresh, only to name it.
QString why_unreadable(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return errno == ENOENT ? QStringLiteral("リンク先がありません") : QStringLiteral("ファイルの情報を得られません");
    if (!S_ISREG(info.st_mode)) return QStringLiteral("通常のファイルではありません");
    if (info.st_size > ini_file::kMaxBytes)
        return QStringLiteral("%1 KiB を超えています").arg(ini_file::kMaxBytes / 1024);
    if (::access(native.constData(), R_OK) != 0) return QStringLiteral("読み取りの権限がありません");
    return QStringLiteral("読み取りに失敗しました");
}

// The warning ssh gives for a key file: a secret that others may read is no longer the owner's alone.
QString warning_if_open_to_others(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return QString();
    return QStringLiteral("%1 は本人以外も読める権限（%2）です。chmod 600 で本人だけが読み書きできるようにしてください。")
        .arg(QDir::toNativeSeparators(path), QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

}  // namespace

std::optional<QString> read(const QString& folder, const QString& name) { return look_up(folder, name).value; }

Lookup look_up(const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(kFileName);
    const ini_file::Reading reading = ini_file::read(path);
    Lookup lookup;
    switch (reading.state) {
        case ini_file::State::Missing: break;
        case ini_file::State::Unreadable:
            lookup.unreadable = QStringLiteral("%1 を読めません（%2）").arg(kFileName, why_unreadable(path));
            break;
        case ini_file::State::Read:
            lookup.value = value_in(reading.ini, name);
            lookup.open_to_others = warning_if_open_to_others(path);
            break;
    }
    return lookup;
}

QString write(const QString& folder, const QString& name, const QString& value) {
    const QString path = QDir(folder).filePath(kFileName);
    const auto [section, key] = section_and_key(name);
    // Removing from a file that does not exist is already done; returning here skips the merge.
    if (value.isEmpty() && ini_file::read(path).state == ini_file::State::Missing) return QString();
    // The two names are captured by copy explicitly, since C++17 does not let a lambda capture
    // structured bindings by default.
    return ini_file::merge(path, [&, section = section, key = key](IniText& ini) {
        if (value.isEmpty())
            ini.remove(section, key);
        else
            ini.set(section, key, value);
    });
}

}  // namespace secrets_file
