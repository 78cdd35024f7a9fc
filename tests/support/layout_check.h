#pragma once

#include <QStringList>

class QWidget;

// The named controls of a window that do not lie wholly inside its client area, where the
// frame of the window manager would cut them off.
QStringList controls_outside(const QWidget* window);

// The named labels and buttons of a window whose text does not fit inside its box (too wide,
// a line whose glyphs reach above or below it, or a line of several that leaves no pixel to
// spare), or fits only drawn smaller than 6.5 points or narrower than three quarters of its width.
QStringList texts_cut_off(const QWidget* window);
