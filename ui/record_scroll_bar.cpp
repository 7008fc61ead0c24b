#include "record_scroll_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

namespace kw::ui {

namespace {

// Scroll bars of most styles draw no focus at all; this ring, drawn over the
// bar while it has the keyboard, says where the arrow keys go.
class FocusRing final : public QWidget {
 public:
  explicit FocusRing(QWidget* bar) : QWidget(bar) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor ring = palette().color(QPalette::Highlight);
    const int w = kFocusRingWidth;
    painter.fillRect(0, 0, width(), w, ring);
    painter.fillRect(0, height() - w, width(), w, ring);
    painter.fillRect(0, 0, w, height(), ring);
    painter.fillRect(width() - w, 0, w, height(), ring);
  }
};

}  // namespace

RecordScrollBar::RecordScrollBar(QScrollBar* bar) : QObject(bar), bar_(bar), focusRing_(new FocusRing(bar)) {
  // A scroll bar takes no focus by default; this one is how the keyboard
  // walks the records (arrows, PageUp and PageDown, Home and End).
  bar_->setFocusPolicy(Qt::StrongFocus);
  bar_->installEventFilter(this);
  focusRing_->setGeometry(bar_->rect());
  bar_->setSingleStep(1);
  Show();
  connect(bar_, &QScrollBar::valueChanged, this, &RecordScrollBar::OnValueChanged);
}

int PageStep(int records) { return std::clamp(records / 10, 1, kMaxPageStep); }

void RecordScrollBar::Show() {
  const QSignalBlocker quiet(bar_);
  bar_->setRange(1, std::max(1, upperEnd_));
  bar_->setPageStep(PageStep(upperEnd_));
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

bool RecordScrollBar::eventFilter(QObject* watched, QEvent* event) {
  // A scroll bar's controls are inverted so that Up and PageUp go back, as
  // in a page of text; on a horizontal bar that also turns Left and Right
  // round. Here the arrows point the way the thumb moves.
  if (watched == bar_) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        focusRing_->setVisible(bar_->hasFocus());
        focusRing_->raise();
        break;
      case QEvent::Resize:
        focusRing_->setGeometry(bar_->rect());
        break;
      default:
        break;
    }
  }
  if (watched == bar_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      const bool forward = (key == Qt::Key_Right) != bar_->isRightToLeft();
      bar_->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void RecordScrollBar::OnValueChanged(int value) {
  if (value == position_) {
    return;
  }
  position_ = value;
  emit Changed();
}

}  // namespace kw::ui
