#include "value_box.h"

#include <QFocusEvent>
#include <QPainter>
#include <algorithm>

#include "layout_fit.h"

namespace kw::ui {
namespace {

// Wide enough for a letter at the box's small size; the text gives way to it.
constexpr int kMarkWidth = 9;
const QColor kYellowMark(240, 180, 0);
const QColor kRedMark(210, 0, 0);

}  // namespace

ValueBox::ValueBox(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void ValueBox::ShowValue(const QString& text) {
  if (text != this->text()) {
    setText(text);
    UpdateToolTip();
  }
  ToStart();
}

bool ValueBox::Fits() const { return LineEditWidthFor(*this, {text()}) <= width(); }

void ValueBox::ToStart() {
  // A box the user tabbed into has its text selected and scrolled to the
  // end; the next record starts afresh.
  if (hasSelectedText()) deselect();
  if (cursorPosition() != 0) setCursorPosition(0);
}

void ValueBox::UpdateToolTip() { setToolTip(text().isEmpty() || Fits() ? QString() : text()); }

void ValueBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A context menu or a tooltip takes the focus only for a moment.
  if (event->reason() != Qt::PopupFocusReason) ToStart();
}

void ValueBox::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  UpdateToolTip();
}

void ValueBox::SetMark(BoxMark mark) {
  if (mark == mark_) {
    return;
  }
  if (mark_ == BoxMark::None) {
    plainMargins_ = textMargins();
  }
  mark_ = mark;
  setTextMargins(mark == BoxMark::None ? plainMargins_ : plainMargins_ + QMargins(0, 0, kMarkWidth + 2, 0));
  update();
}

void ValueBox::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (mark_ == BoxMark::None) {
    return;
  }
  const bool red = mark_ == BoxMark::Red;
  const QColor colour = red ? kRedMark : kYellowMark;
  QPainter painter(this);
  painter.setPen(QPen(colour, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  const QRect strip(width() - kMarkWidth - 1, 1, kMarkWidth, height() - 2);
  painter.fillRect(strip, colour);
  QFont letter = font();
  letter.setBold(true);
  letter.setStretch(100);
  letter.setPixelSize(std::max(7, std::min(strip.height() - 4, 11)));
  painter.setFont(letter);
  painter.setPen(red ? Qt::white : Qt::black);
  painter.drawText(strip, Qt::AlignCenter, red ? QStringLiteral("R") : QStringLiteral("Y"));
}

}  // namespace kw::ui
