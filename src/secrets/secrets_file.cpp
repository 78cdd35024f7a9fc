/*
 * Reads and changes single entries of the secrets file, turning a secret's name into an INI
 * section and key and treating an empty value as no secret.
 */
#include "secrets/secrets_file.h"

#include <QDir>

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

}  // namespace

std::optional<QString> read(const QString& folder, const QString& name) {
    const ini_file::Reading reading = ini_file::read(QDir(folder).filePath(kFileName));
    if (reading.state != ini_file::State::Read) return std::nullopt;
    const auto [section, key] = section_and_key(name);
    std::optional<QString> value = reading.ini.value(section, key);
    if (value && value->isEmpty()) return std::nullopt;
    return value;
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
