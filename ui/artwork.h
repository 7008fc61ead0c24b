#pragma once
// Pictures the program draws for itself: its icon and the satellite in the
// About window.

#include <QIcon>
#include <QImage>

namespace kw::ui {

QIcon ProgramIcon();

// A greyscale drawing of the satellite, 329 x 234 pixels.
QImage SatellitePicture();

}  // namespace kw::ui
