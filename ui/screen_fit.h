#pragma once
// Fitting a window of fixed layout onto a screen that may be too small.
//
// The window's client area is drawn for 688 x 834 pixels, more than a
// 1366 x 768 laptop screen holds once the title bar, menu and panel are
// counted. On such a screen the window shrinks to the screen's available
// area and its client area scrolls; on a screen where it fits it stays
// exactly as laid out. Either way its frame lies inside the available area,
// title bar first: a window whose title bar is off the screen cannot even be
// moved back.

#include <QMargins>
#include <QRect>
#include <QSize>

class QMainWindow;
class QScrollArea;

namespace kw::ui {

struct WindowFit {
  bool Scrolls = false;  // the client area does not fit and scrolls
  QSize Inside;          // the window without its frame
  QPoint FramePosition;  // the frame's top left corner on the screen
  friend bool operator==(const WindowFit&, const WindowFit&) = default;
};

// `natural`: the window's inside with all of the client area on view;
// `frame`: the window manager's frame around it; `scrollBar`: the room a
// scroll bar takes; `available`: the screen's available area. The window is
// centred in the available area and, where it is too large, cut to it.
WindowFit FitWindow(QSize natural, QMargins frame, int scrollBar, const QRect& available);

// Applies FitWindow to `window`, whose central widget holds `area` with the
// client area and, below it, `keptInView` pixels that never scroll (live
// reception's panel): fixed size when it fits, otherwise resizable up to its
// natural size and scrolling. `available` is the screen's available area.
// `place`: centred as FitWindow says; otherwise the window stays where it
// is, moved only as far as it takes to keep it inside `available`.
void FitToScreen(QMainWindow& window, QScrollArea& area, const QRect& available, int keptInView = 0, bool place = true);

}  // namespace kw::ui
