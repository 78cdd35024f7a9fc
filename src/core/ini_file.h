#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "core/ini_text.h"

// INI files that users may edit by hand while the program runs (adrio.conf, adrio.secrets).
namespace ini_file {

inline constexpr qint64 kMaxBytes = 256 * 1024;

enum class State { Read, Missing, Unreadable };

struct Reading {
    State state = State::Missing;
    IniText ini;  // empty unless Read
};

// Opened only as a small regular file, without blocking.
Reading read(const QString& path);

// Applies the change to the file as it is on disk now and replaces it by a complete new one,
// readable by the owner alone. A missing file starts empty; one that exists but cannot be read
// is left alone (its content would be lost). A symbolic link is written through: its target is
// replaced and the link stays. Empty on success, otherwise what failed.
QString merge(const QString& path, const std::function<void(IniText&)>& change);

}  // namespace ini_file
