#pragma once

#include <QString>

#include <optional>

// adrio.secrets in the data folder: the secrets kept where no Secret Service answers, in the
// INI form of adrio.conf ("[mail]" "password = ..."), readable by the owner alone. A secret
// named "SECTION/KEY" is the key KEY of the section SECTION.
namespace secrets_file {

inline const QString kFileName = QStringLiteral("adrio.secrets");

// What the file holds for the secret; nothing when the file, its section or key is missing or
// the file cannot be read.
std::optional<QString> read(const QString& folder, const QString& name);

// What read() gives, and what is to be told of the file itself.
struct Lookup {
    std::optional<QString> value;
    QString unreadable;    // why a file that is there cannot be read, for the log; empty otherwise
    QString open_to_others; // read, but others than the owner may read it too: the warning for the log
};
Lookup look_up(const QString& folder, const QString& name);

// Sets the secret in the file as it is on disk now (an empty value takes the key out), and
// replaces the file by a complete new one, mode 0600. Empty on success.
QString write(const QString& folder, const QString& name, const QString& value);

}  // namespace secrets_file
