#pragma once
// Small rules that keep the drawn layout readable with the fonts and the
// style of the machine it runs on: a control may grow past its drawn size
// where its text would otherwise be cut, and a control inside a group box
// keeps clear of the box's frame line.

#include <QRect>
#include <QString>
#include <QStringList>

class QGroupBox;
class QLineEdit;

namespace kw::ui {

// `place` made at least `width` wide; the edge `keep` (Qt::LeftEdge or
// Qt::RightEdge) stays where it is.
QRect AtLeastWide(QRect place, int width, Qt::Edge keep);

// The width at which `box` shows every one of `texts` whole.
int LineEditWidthFor(const QLineEdit& box, const QStringList& texts);

// `wanted` (in the box's coordinates) with its top moved down below the
// box's frame line when the style draws that line lower; its bottom stays.
QRect BelowFrameLine(const QGroupBox& box, QRect wanted);

}  // namespace kw::ui
