#include "screen_fit.h"

#include <QMainWindow>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>
#include <algorithm>

namespace kw::ui {

WindowFit FitWindow(QSize natural, QMargins frame, int scrollBar, const QRect& available) {
  const QSize room = available.size().shrunkBy(frame);
  WindowFit fit;
  fit.Inside = natural;
  if (natural.width() > room.width() || natural.height() > room.height()) {
    fit.Scrolls = true;
    // A bar along one side takes room from the other direction.
    const bool tooTall = natural.height() > room.height();
    const bool tooWide = natural.width() + (tooTall ? scrollBar : 0) > room.width();
    fit.Inside = QSize(std::min(natural.width() + (tooTall ? scrollBar : 0), room.width()),
                       std::min(natural.height() + (tooWide ? scrollBar : 0), room.height()));
  }
  const QSize outside = fit.Inside.grownBy(frame);
  QPoint position(available.left() + (available.width() - outside.width()) / 2,
                  available.top() + (available.height() - outside.height()) / 2);
  // Never above or left of the available area, even if it is smaller than
  // the smallest window: the title bar and the menu matter most.
  position.setX(std::max(available.left(), std::min(position.x(), available.right() + 1 - outside.width())));
  position.setY(std::max(available.top(), std::min(position.y(), available.bottom() + 1 - outside.height())));
  fit.FramePosition = position;
  return fit;
}

namespace {

// Thicker than the borders window managers draw (1 to 5 pixels).
constexpr int kAssumedBorder = 6;

// The frame the window manager puts round the window. Before the window is
// framed it is not known; then a title bar's height and borders are
// assumed, which errs on the side of a window that fits (the window is
// placed again once its frame is known).
QMargins FrameOf(const QMainWindow& window) {
  if (const QWindow* handle = window.windowHandle(); handle != nullptr && !handle->frameMargins().isNull()) {
    return handle->frameMargins();
  }
  const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  return {kAssumedBorder, title, kAssumedBorder, kAssumedBorder};
}

}  // namespace

void FitToScreen(QMainWindow& window, QScrollArea& area, const QRect& available, int keptInView, bool place) {
  const QWidget* client = area.widget();
  if (client == nullptr) return;
  const QWidget* menu = window.menuWidget();
  const QSize natural(client->width(),
                      client->height() + (menu != nullptr ? menu->sizeHint().height() : 0) + keptInView);
  const int scrollBar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &area);
  const QMargins frame = FrameOf(window);
  const WindowFit fit = FitWindow(natural, frame, scrollBar, available);
  if (fit.Scrolls) {
    // The user may make it larger again, up to the whole client area.
    window.setMinimumSize(QSize(200, 150).boundedTo(fit.Inside));
    window.setMaximumSize(natural + QSize(scrollBar, scrollBar));
    window.resize(fit.Inside);
  } else {
    window.setFixedSize(fit.Inside);
  }
  QPoint framePosition = fit.FramePosition;
  if (!place) {
    const QSize outside = fit.Inside.grownBy(frame);
    const QPoint now = window.frameGeometry().topLeft();
    framePosition = QPoint(std::max(available.left(), std::min(now.x(), available.right() + 1 - outside.width())),
                           std::max(available.top(), std::min(now.y(), available.bottom() + 1 - outside.height())));
  }
  // Placed by its inside, the frame's margins added: a window manager keeps
  // the inside where it is asked to be and frames it there, whereas a frame
  // position asked for before the frame exists may be taken for the
  // inside's, which puts the title bar above the screen.
  window.setGeometry(QRect(framePosition + QPoint(frame.left(), frame.top()), fit.Inside));
}

}  // namespace kw::ui
