#pragma once

#include <QString>

// The entry that starts the program when the user logs on to the desktop: a desktop entry
// file in the autostart folder of the user's configuration. Registering again replaces it.
// Its TryExec names the program, so desktops skip the entry once the program is gone.
class AutostartEntry {
public:
    static inline const QString kFileName = QStringLiteral("アドリオ.desktop");

    // program_path: the absolute path of the program to start; config_dir: the folder that
    // holds the autostart folder.
    AutostartEntry(QString program_path, QString config_dir);

    // $XDG_CONFIG_HOME when it is set to an absolute path, otherwise ~/.config.
    static QString default_config_dir();

    QString folder() const;
    QString path() const;

    // Writes the whole entry in one step, creating the folders it needs. Returns an empty
    // text when the entry is in place, otherwise why it is not.
    QString write() const;
    QString contents() const;

private:
    QString program_path_;
    QString config_dir_;
};
