#pragma once
// The font of the beacon texts. Their lines are columns of characters that
// operators read across beacons, so every character must advance alike.

#include <QFont>

namespace kw::ui {

// A fixed-pitch font of `pointSize`, regular weight: the first installed
// family of a list of known monospaced ones whose characters measure alike,
// else the platform's fixed font.
QFont FixedTextFont(qreal pointSize);

// Whether every printable Latin-1 character (a beacon text's bytes) advances
// as far as every other in `font` as it is drawn.
bool AdvancesAlike(const QFont& font);

}  // namespace kw::ui
