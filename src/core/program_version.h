#pragma once

#include <QString>

// The program's name, version and release date, as its windows, mails, page and version check
// show them. The build sets the version and the date (CMakeLists.txt).
namespace program_version {

inline const QString kProductName = QStringLiteral("アドリオ");
inline const QString kNumber = QStringLiteral(ADRIO_VERSION);
inline const QString kDate = QStringLiteral(ADRIO_RELEASE_DATE);
// The version as the whole number the version check compares with (version x 100).
inline constexpr int kHundredths = ADRIO_VERSION_HUNDREDTHS;
// The desktop's name for the program, as its menu entry is called.
inline const QString kAppId = QStringLiteral(ADRIO_APP_ID);

}  // namespace program_version
