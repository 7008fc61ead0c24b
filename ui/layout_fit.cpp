#include "layout_fit.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace kw::ui {

QRect AtLeastWide(QRect place, int width, Qt::Edge keep) {
  if (place.width() >= width) return place;
  if (keep == Qt::RightEdge) {
    place.setLeft(place.right() + 1 - width);
  } else {
    place.setWidth(width);
  }
  return place;
}

int LineEditWidthFor(const QLineEdit& box, const QStringList& texts) {
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, box.fontMetrics().horizontalAdvance(text));
  QStyleOptionFrame option;
  option.initFrom(&box);
  const int frame = box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
  const QMargins margins = box.textMargins();
  // A line edit keeps 2 pixels either side of its text and 1 for the cursor.
  constexpr int kInnerMargin = 2;
  return widest + 2 * kInnerMargin + 1 + margins.left() + margins.right() + 2 * frame;
}

QRect BelowFrameLine(const QGroupBox& box, QRect wanted) {
  // The box's contents begin below its frame line in every style; where the
  // title's font is taller than the layout was drawn for, the line moves
  // down and the control with it.
  const int top = box.contentsRect().top();
  if (wanted.top() < top) wanted.setTop(top);
  return wanted;
}

}  // namespace kw::ui
