#pragma once

#include <QString>

// This program's version and release date, as the About box and the version check show them.
namespace program_version {

inline const QString kNumber = QStringLiteral("2.84");
inline const QString kDate = QStringLiteral("2002/11/12");
// The version as the whole number the version check compares with (version x 100).
inline constexpr int kHundredths = 284;

}  // namespace program_version
