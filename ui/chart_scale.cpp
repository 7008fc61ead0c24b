/*
 * Builds the value axis from the lowest and highest value: a degenerate range is widened, a step
 * of 1, 2, 5 or 10 times a power of ten is picked from a quarter of the range, and both ends are
 * rounded outward onto it. Example: 3 to 17 gives a rough step of 3.5, so step 5, a scale from 0
 * to 20 and one decimal.
 */
#include "chart_scale.h"

#include <algorithm>
#include <cmath>

namespace kw::ui {

// lround absorbs rounding in the division: 0 to 20 by 5 gives 5 ticks.
int ValueScale::TickCount() const { return static_cast<int>(std::lround((High - Low) / Step)) + 1; }

QString ValueScale::Label(const QLocale& locale, double value) const {
  // A tick computed as Low + k * Step may lie a rounding error off zero.
  if (std::abs(value) < Step * 1e-9) value = 0.0;
  return locale.toString(value, 'f', Decimals);
}

ValueScale ScaleFor(double lowest, double highest, bool fromZero, bool whole) {
  double low = lowest;
  double high = highest;
  if (fromZero) {
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  // A single value gets a span of 2; with `fromZero`, a value of zero or more keeps 0 as its low
  // end.
  if (low == high) {
    low -= 1.0;
    high += 1.0;
    if (fromZero && lowest >= 0.0) low = 0.0;
  }
  const double rough = (high - low) / 4.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  const double fraction = rough / magnitude;
  double step = magnitude * (fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 5.0 ? 5.0 : 10.0);
  if (whole) step = std::max(step, 1.0);
  ValueScale scale;
  scale.Low = std::floor(low / step) * step;
  scale.High = std::ceil(high / step) * step;
  scale.Step = step;
  // A step of 0.2 gives floor(log10 0.2) = -1, so 1 + 1 = 2 decimals.
  scale.Decimals = whole ? 0 : std::max(0, -static_cast<int>(std::floor(std::log10(step)))) + 1;
  return scale;
}

// 1 gives 3, 2 gives 3, 3 gives 4.
int ReadoutDecimals(int decimals) { return decimals == 0 ? 0 : std::max(decimals + 1, 3); }

QLocale ChartLocale(QLocale locale) {
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale;
}

}  // namespace kw::ui
