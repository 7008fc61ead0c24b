#include "bound_lines.h"

namespace kw::ui {

QList<BoundLine> BoundLinesOf(const limits::Bounds* bounds) {
  QList<BoundLine> lines;
  if (bounds == nullptr) {
    return lines;
  }
  // Yellow first: where a red bound equals a yellow one, red is drawn last
  // and shows, as red beats yellow.
  for (const auto& bound : {bounds->YellowLow, bounds->YellowHigh}) {
    if (bound) lines.append({*bound, kYellowBoundColour});
  }
  for (const auto& bound : {bounds->RedLow, bounds->RedHigh}) {
    if (bound) lines.append({*bound, kRedBoundColour});
  }
  return lines;
}

}  // namespace kw::ui
