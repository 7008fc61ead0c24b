#include "fixed_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>
#include <array>

namespace kw::ui {
namespace {

// The platform's fixed font is only a fontconfig alias: with more fonts
// installed it may lead to a family that is flagged proportional, or to one
// that is. Families known to be monospaced are asked for by name first.
constexpr std::array<const char*, 7> kMonospacedFamilies = {
    "DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Noto Sans Mono", "Nimbus Mono PS", "FreeMono", "Courier New",
};

QFont Typewriter(QFont font, qreal pointSize) {
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(pointSize);
  font.setBold(false);
  return font;
}

// A family that is not installed is quietly replaced by another; QFontInfo
// tells which one is drawn ("Nimbus Mono PS [urw]" names its foundry too).
bool IsDrawnAs(const QFont& font, const QString& family) {
  const QString drawn = QFontInfo(font).family();
  return drawn.compare(family, Qt::CaseInsensitive) == 0 ||
         drawn.startsWith(family + QStringLiteral(" ["), Qt::CaseInsensitive);
}

}  // namespace

bool AdvancesAlike(const QFont& font) {
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(QLatin1Char('W'));
  for (int c = 0x20; c <= 0xFF; ++c) {
    if ((c >= 0x7F && c < 0xA0) || c == 0xAD) {
      continue;  // control characters and the soft hyphen: the shaper, not the font, decides their width
    }
    if (metrics.horizontalAdvance(QChar(c)) != width) {
      return false;
    }
  }
  return width > 0;
}

QFont FixedTextFont(qreal pointSize) {
  // Measured, not taken from a flag: fontconfig calls Noto Sans Mono "dual"
  // spaced for its wide glyphs outside Latin-1, which the texts never use.
  for (const char* name : kMonospacedFamilies) {
    const QString family = QString::fromLatin1(name);
    const QFont font = Typewriter(QFont(family), pointSize);
    if (IsDrawnAs(font, family) && AdvancesAlike(font)) {
      return font;
    }
  }
  const QFont system = Typewriter(QFontDatabase::systemFont(QFontDatabase::FixedFont), pointSize);
  if (AdvancesAlike(system)) {
    return system;
  }
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family)) {
      const QFont font = Typewriter(QFont(family), pointSize);
      if (AdvancesAlike(font)) {
        return font;
      }
    }
  }
  return system;
}

}  // namespace kw::ui
