#pragma once
// Passes: the satellite heard in runs of beacons with short gaps between
// them. A pass ends where no beacon followed for longer than the gap.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sql_connection.h"

namespace kw::archive {

// Ten minutes: longer than any gap between beacons of one pass over a
// station (a beacon about every 10 s, fades of a minute or two), shorter
// than the time between two passes of a low orbit.
inline constexpr std::chrono::seconds kDefaultPassGap{10 * 60};

struct Pass {
  std::int64_t Number = 0;  // from 1, in time order
  std::string Start;        // the first and last beacon's time, "YYYY-MM-DD hh:mm:ss"
  std::string End;
  std::int64_t Beacons = 0;
};

// The passes of every station's beacons merged, by each beacon's first
// reception; or, with `station`, the passes of that station's receptions
// alone. Beacons of unknown time belong to no pass.
std::vector<Pass> ListPasses(SqlConnection& db, std::chrono::seconds gap, const std::string& station = {});

}  // namespace kw::archive
