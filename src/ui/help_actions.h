#pragma once

#include <QString>

class Platform;
class QWidget;

// Opens a local document or a web address in the program the desktop associates with it.
// A failure is told in an error box owned by the given window, once the desktop has told it;
// the caller does not wait for that. Nothing else changes.
void shell_open(Platform& platform, QWidget* owner, const QString& document);
// The text of that error box for what opening reported (a value of 32 or less).
QString shell_open_error_text(int result);

// The version box, the same from the help menu and from the tray menu.
void show_about(Platform& platform, QWidget* owner);
QString about_text();
