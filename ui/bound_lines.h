#pragma once
// The bounds in force for the charted channel as both charts draw them:
// a line across the plot at each bound there is, red or yellow. The outer
// pair is red, the inner yellow, so where a line lies says which it is.

#include <QColor>
#include <QList>

#include "limit_model.h"

namespace kw::ui {

struct BoundLine {
  double Value = 0.0;
  QColor Colour;
  friend bool operator==(const BoundLine&, const BoundLine&) = default;
};

inline const QColor kRedBoundColour(210, 0, 0);
inline const QColor kYellowBoundColour(240, 180, 0);

// The lines of `bounds`, none for null.
QList<BoundLine> BoundLinesOf(const limits::Bounds* bounds);

}  // namespace kw::ui
