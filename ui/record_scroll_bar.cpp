#include "record_scroll_bar.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

namespace kw::ui {

RecordScrollBar::RecordScrollBar(QScrollBar* bar) : QObject(bar), bar_(bar) {
  bar_->setSingleStep(1);
  bar_->setPageStep(1);
  Show();
  connect(bar_, &QScrollBar::valueChanged, this, &RecordScrollBar::OnValueChanged);
}

void RecordScrollBar::Show() {
  const QSignalBlocker quiet(bar_);
  bar_->setRange(1, std::max(1, upperEnd_));
  bar_->setValue(position_);
}

void RecordScrollBar::SetUpperEnd(int upperEnd) {
  upperEnd_ = upperEnd;
  const int position = std::max(1, std::min(position_, upperEnd_));
  const bool moved = position != position_;
  position_ = position;
  Show();
  if (moved) {
    emit Changed();
  }
}

void RecordScrollBar::OnValueChanged(int value) {
  if (value == position_) {
    return;
  }
  position_ = value;
  emit Changed();
}

}  // namespace kw::ui
