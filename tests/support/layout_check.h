#pragma once

#include <QStringList>

class QWidget;

// The named controls of a window that do not lie wholly inside its client area, where the
// frame of the window manager would cut them off.
QStringList controls_outside(const QWidget* window);
