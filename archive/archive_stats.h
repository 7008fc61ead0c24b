#pragma once
// What the archive holds, counted: beacons, receptions and stations.

#include <cstdint>
#include <string>
#include <vector>

#include "sql_connection.h"

namespace kw::archive {

struct StationStats {
  std::string Call;
  std::int64_t Receptions = 0;
  std::int64_t Beacons = 0;    // distinct beacons it heard
  std::int64_t OnlyHere = 0;   // beacons no other station heard
  std::string FirstReception;  // earliest and latest known reception time, empty when none
  std::string LastReception;
};

struct ArchiveStats {
  std::int64_t Beacons = 0;
  std::int64_t Receptions = 0;
  std::int64_t OtherFrames = 0;  // receptions of frames that are not beacons
  std::int64_t Stations = 0;
  std::string FirstReception;  // earliest and latest known reception time, empty when none
  std::string LastReception;
  std::vector<StationStats> PerStation;  // by call sign
};

ArchiveStats CountArchive(SqlConnection& db);

// Call signs as the archive keeps them, in order.
std::vector<std::string> ArchivedStations(SqlConnection& db);

}  // namespace kw::archive
