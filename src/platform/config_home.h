#pragma once

#include <QProcessEnvironment>
#include <QString>

// The user's configuration folder of the freedesktop base directory rules, and owner-only
// folders in it.
namespace config_home {

// $XDG_CONFIG_HOME when it is an absolute path; otherwise ~/.config, the home folder being
// $HOME, or the password database's entry for the user when HOME is unset or empty.
QString folder(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Creates the folder and each missing parent, from the outermost, with mode 0700; folders that
// exist stay as they are. Empty when the folder exists afterwards; otherwise the folder that could
// not be made, with errno telling why.
QString make_private_folder(const QString& path);

}  // namespace config_home
