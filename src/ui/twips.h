#pragma once

#include <QRect>

// Window and control geometry is given in twips; the screen has 15 twips to a pixel.
namespace twips {

inline constexpr int kPerPixel = 15;

constexpr int to_px(double twips) { return static_cast<int>(twips / kPerPixel); }
constexpr double from_px(int px) { return static_cast<double>(px) * kPerPixel; }
inline QRect rect(int left, int top, int width, int height) {
    return QRect(to_px(left), to_px(top), to_px(width), to_px(height));
}

}  // namespace twips
