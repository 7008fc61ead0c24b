#pragma once
// The font the windows' layouts were drawn for: a narrow 8 pt sans. The
// platform's default sans at 8.25 pt is wider, so it is drawn a little
// condensed to keep captions such as "PL Beacon Temp 1" whole in their places.

#include <QFont>

namespace kw::ui {

inline QFont LayoutFont(QFont base) {
  base.setPointSizeF(8.25);
  base.setStretch(88);
  return base;
}

}  // namespace kw::ui
