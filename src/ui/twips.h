#pragma once

#include <QRect>

// Window and control geometry is given in twips; the screen has 15 twips to a pixel.
namespace twips {

inline constexpr int kPerPixel = 15;
// The farthest a window system places anything, in pixels.
inline constexpr int kMaxPx = 32767;

// Whole pixels towards 0; a value beyond the reach of the screen stops at its edge.
constexpr int to_px(double twips) {
    const double px = twips / kPerPixel;
    if (px != px) return 0;
    if (px > kMaxPx) return kMaxPx;
    if (px < -kMaxPx) return -kMaxPx;
    return static_cast<int>(px);
}
constexpr double from_px(int px) { return static_cast<double>(px) * kPerPixel; }
inline QRect rect(int left, int top, int width, int height) {
    return QRect(to_px(left), to_px(top), to_px(width), to_px(height));
}

}  // namespace twips
