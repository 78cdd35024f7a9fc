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
// The program's two files in the program folder: the command line, which the menu entry and
// the autostart entry start, and the window's program, which it hands the window to.
inline constexpr char kCommandFileName[] = "adrio";
inline constexpr char kWindowFileName[] = "adrio-window";

}  // namespace program_version
