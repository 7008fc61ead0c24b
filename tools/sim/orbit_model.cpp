/*
 * Models where the satellite is in its orbit and a curve driven by sunlight. SetSeason recomputes
 * the sunlit share, between 0.60 and 0.68, and samples the curve at 257 evenly spaced phases.
 * Phase turns a time into the fraction of the current orbit, and Shape reads the curve back by
 * linear interpolation, so SetSeason must run before Shape gives anything but zeros.
 */
#include "orbit_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kw::sim {

void OrbitModel::SetSeason(std::int64_t t) {
  // The beta angle follows the precession of the orbit plane over some two
  // months.
  const double season = 2.0 * std::numbers::pi * static_cast<double>(t) / (57.0 * 86400) + betaPhase_;
  sunFraction_ = 0.64 + 0.04 * std::sin(season);
  constexpr double kSunTau = 0.12;
  constexpr double kShadeTau = 0.15;
  const double s = sunFraction_;
  const double sunNorm = 1.0 - std::exp(-s / kSunTau);
  const double shadeNorm = 1.0 - std::exp(-(1.0 - s) / kShadeTau);
  const std::size_t n = shape_.size() - 1;
  for (std::size_t i = 0; i <= n; ++i) {
    const double phase = static_cast<double>(i) / static_cast<double>(n);
    // Each branch is normalised so the sunlit one reaches exactly +1 at phase s and the shade one
    // falls to -1 at phase 1, so the curve joins up with its own start.
    shape_[i] = phase < s ? -1.0 + 2.0 * (1.0 - std::exp(-phase / kSunTau)) / sunNorm
                          : 1.0 - 2.0 * (1.0 - std::exp(-(phase - s) / kShadeTau)) / shadeNorm;
  }
}

double OrbitModel::Phase(std::int64_t t) const {
  const double orbits = (static_cast<double>(t) - epoch_) / period_;
  return orbits - std::floor(orbits);
}

double OrbitModel::Shape(double phase) const {
  phase -= std::floor(phase);
  const double at = phase * static_cast<double>(shape_.size() - 1);
  const auto i = std::min(static_cast<std::size_t>(at), shape_.size() - 2);
  const double frac = at - static_cast<double>(i);
  return shape_[i] + (shape_[i + 1] - shape_[i]) * frac;
}

}  // namespace kw::sim
