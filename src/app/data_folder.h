#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the program keeps its files: the settings files, the page and the FTP scripts, the
// lock, and output paths given relative. A program folder the user can write to is its own
// data folder, so a copied folder keeps everything beside the program. An installed folder is
// not writable; the files then go to the user's configuration folder.
namespace data_folder {

// The folder of the running program, as a path that opens it: its real path, or, when that
// path's bytes are no UTF-8 text and so have no QString of their own, the folder's descriptor
// under /proc, held open for the life of the process. Needs a core application.
QString program_folder();

// The program folder when it is writable and not where an installation put it (root can write
// an installed folder, yet its files belong in root's configuration folder as anyone's do);
// otherwise config_folder(), created owner-only.
// A configuration folder that cannot be made is reported on standard error and still
// returned, so that the lock and the saving report it by name.
QString choose(const QString& program_dir,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The folder choose() would take, without making anything: for readers that write nothing.
QString locate(const QString& program_dir,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// $XDG_CONFIG_HOME/adrio, or ~/.config/adrio when XDG_CONFIG_HOME is unset, empty or relative.
QString config_folder(const QProcessEnvironment& environment);

// Creates the folder and any missing parents with mode 0700; folders that exist are left as
// they are. True when the folder exists afterwards.
bool make_private_folder(const QString& path);

// The name of the file an installation leaves in the program folder: the folder's absolute
// path as installed, on one line.
inline constexpr char kInstalledFolderMark[] = "installed-folder";

// The folder is the one an installation put the program in: its mark names this very folder.
// A copy of an installed folder elsewhere names another and is a folder of one's own.
bool is_installed_folder(const QString& path);

// The current user may create files in the folder.
bool is_writable_folder(const QString& path);

}  // namespace data_folder
