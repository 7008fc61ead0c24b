#include "newest_line_follower.h"

#include <QAbstractItemView>
#include <QScrollBar>

namespace kw::ui {

NewestLineFollower::NewestLineFollower(QAbstractItemView& list) : QObject(&list), list_(list) {
  QScrollBar* bar = list_.verticalScrollBar();
  // A new line raises the maximum and leaves the value where it was; only
  // the user (or the follower itself) moves the value.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { atEnd_ = value >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (active_ && atEnd_) {
      bar->setValue(maximum);
    }
  });
}

void NewestLineFollower::SetActive(bool active) {
  active_ = active;
  if (active_) {
    atEnd_ = true;
    list_.scrollToBottom();
  }
}

}  // namespace kw::ui
