#pragma once

#include <QByteArray>
#include <QString>

#include "core/settings.h"

// The two settings files in the program's folder: vadiz2.ini (everything but the FTP upload
// settings) and vadiz2.in2 (the FTP upload settings, every byte scrambled).
namespace settings_file {

inline const QString kFirstFileName = QStringLiteral("vadiz2.ini");
inline const QString kSecondFileName = QStringLiteral("vadiz2.in2");
// A settings file larger than this, or anything but a regular file, counts as unreadable.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

// Reads vadiz2.in2, then vadiz2.ini, from the folder. On success every field of settings,
// state.last_ip (from the saved current_ip) and state.last_time are set; on failure nothing
// has changed. Never reports anything.
bool load_settings(const QString& folder, Settings& settings, SharedState& state);

// Writes vadiz2.ini, then vadiz2.in2, both owner-only, each through a temporary file that replaces
// the old one only once it is complete. Returns an empty text on success, otherwise what failed;
// a file that could not be written keeps its old content.
QString save_settings(const QString& folder, const Settings& settings, const SharedState& state);

// The same conversions on bytes in memory, each all or nothing: on failure nothing has changed.
// read_second_file takes the file as stored (mapped) and sets the six FTP fields;
// read_first_file sets every other field, state.last_ip and state.last_time.
bool read_second_file(const QByteArray& stored_bytes, Settings& settings);
bool read_first_file(const QByteArray& bytes, Settings& settings, SharedState& state);

// The bytes of each file exactly as save_settings stores them (the second one mapped).
QByteArray first_file_bytes(const Settings& settings, const SharedState& state);
QByteArray second_file_bytes(const Settings& settings);

}  // namespace settings_file
