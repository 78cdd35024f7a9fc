#pragma once

#include <QFont>

// The Japanese fonts the windows were laid out for are not on this system; these are the
// nearest installed ones, proportional and fixed-pitch.
QFont proportional_font(double point_size);
QFont fixed_pitch_font(double point_size);
