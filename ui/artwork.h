#pragma once
// Pictures the program draws for itself: its icon and the satellite in the
// About window.

#include <QIcon>
#include <QImage>

namespace kw::ui {

QIcon ProgramIcon();
// The icon drawn at `size` x `size` pixels on a transparent ground; the
// desktop's menu entry uses the same drawing (see make_icon.cpp).
QImage ProgramIconImage(int size);

// A greyscale drawing of the satellite, 329 x 234 pixels.
QImage SatellitePicture();

}  // namespace kw::ui
