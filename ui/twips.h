#pragma once
// Window layouts are drawn up in twips (1/1440 inch), 15 to a pixel at
// 96 dots per inch; Qt's own high-DPI scaling takes it from there.

#include <QRect>

namespace kw::ui {

constexpr int Px(int twips) { return twips / 15; }

constexpr QRect Twips(int left, int top, int width, int height) { return {Px(left), Px(top), Px(width), Px(height)}; }

}  // namespace kw::ui
