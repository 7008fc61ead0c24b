#pragma once
// Reading the archive back: the beacons and frames a query selects, in order
// of first reception.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "beacon_query.h"
#include "sql_connection.h"

namespace kw::archive {

// One beacon of a query's result, valid during the callback.
struct ArchivedBeacon {
  std::string_view RxTime;              // the first reception's time, as the station wrote it
  std::span<const std::uint8_t> Frame;  // the 205 bytes, command byte first
};

// One frame of a query's result, valid during the callback: a beacon or a
// frame that is not one (as the import keeps those).
struct ArchivedFrame {
  bool Beacon = false;
  std::string_view RxTime;  // the first reception's time, as the station wrote it
  // A beacon's 205 bytes, command byte first; another frame's bytes as they
  // stand in the log, escapes kept, and only the first Frame::kHeldRaw of a
  // longer one (then bytes.size() < rawLength).
  std::span<const std::uint8_t> Bytes;
  std::uint64_t RawLength = 0;  // the frame's full length in the log; 205 for a beacon
};

// Archive::ForEachBeacon, CountBeacons and ForEachFrame (archive.h) on the
// archive's connection.
void ForEachBeacon(SqlConnection& db, const BeaconQuery& query,
                   const std::function<void(const ArchivedBeacon&)>& visit);
std::int64_t CountBeacons(SqlConnection& db, const BeaconQuery& query);
void ForEachFrame(SqlConnection& db, const BeaconQuery& query, const std::function<void(const ArchivedFrame&)>& visit);

}  // namespace kw::archive
