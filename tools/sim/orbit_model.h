#pragma once
// A low, nearly circular orbit seen from the satellite: where it is in its
// orbit, whether it is sunlit, and how charge and warmth follow the light.

#include <array>
#include <cstdint>

namespace kw::sim {

class OrbitModel {
 public:
  // `period` in seconds; `epoch` a time the satellite left eclipse;
  // `betaPhase` where the season of the orbit plane starts.
  OrbitModel(double period, double epoch, double betaPhase) : period_(period), epoch_(epoch), betaPhase_(betaPhase) {}

  // Takes the season (beta angle, and with it the share of the orbit in
  // sunlight) at time `t`; the shape below follows it.
  void SetSeason(std::int64_t t);

  double Period() const { return period_; }
  double SunFraction() const { return sunFraction_; }

  // Share of the orbit since the last exit from eclipse, 0 to 1; sunlit
  // while below SunFraction().
  double Phase(std::int64_t t) const;

  // Charge and warmth of a body that climbs towards saturation while sunlit
  // and falls away in eclipse: -1 on entering sunlight, +1 on leaving it.
  double Shape(double phase) const;

 private:
  double period_;
  double epoch_;
  double betaPhase_;
  double sunFraction_ = 0.0;
  std::array<double, 257> shape_{};
};

}  // namespace kw::sim
