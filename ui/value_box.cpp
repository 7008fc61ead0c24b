#include "value_box.h"

#include <QFocusEvent>

#include "layout_fit.h"

namespace kw::ui {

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

}  // namespace kw::ui
