#pragma once
// How far each station's clock is off, judged by the others: for every
// beacon that three or more stations heard, the offset of a station's
// reception time from the median of all their times of that beacon; a
// station's clock is the median of its offsets. The median is taken over
// every station that heard the beacon, its own time included: over the
// others only, a beacon heard by three would measure each of the two right
// clocks against the mean of the other right one and the wrong one, and
// find all three off.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sql_connection.h"

namespace kw::archive {

// Reception times are whole seconds and beacons come every few seconds: a
// clock more than this off no longer tells which beacon came first.
inline constexpr double kClockTolerance = 2.0;

// The fewest stations that must have heard a beacon for it to count.
inline constexpr int kClockWitnesses = 3;

struct StationClock {
  std::string Call;
  std::optional<double> Offset;  // seconds, later than the others when positive; none without such beacons
  std::int64_t Frames = 0;       // beacons it heard with two or more others
  bool Off = false;              // |Offset| > kClockTolerance
};

// Every station of the archive, by call sign. A station's reception of a
// beacon is its earliest of known time; receptions whose time is no real
// time are left out. Streams the receptions in order of beacon in a read
// transaction of its own: memory holds one beacon's receptions and each
// station's offsets counted by value.
std::vector<StationClock> ReadStationClocks(SqlConnection& db);

}  // namespace kw::archive
