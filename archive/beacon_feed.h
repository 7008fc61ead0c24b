#pragma once
// Beacons by their place in the archive: the newest one, and every one
// stored after a given one, for readers that follow the archive as stations
// add to it. A beacon's record number is its row id, given out in the order
// beacons arrive, so "after record R" is what a follower has not seen yet.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "beacon_query.h"
#include "channel_table.h"
#include "sql_connection.h"

namespace kw::archive {

struct BeaconEntry {
  std::int64_t Record = 0;
  std::string Time;                            // its first reception's, as the station wrote it; empty when unknown
  std::string Station;                         // the station of that first reception
  std::array<double, kChannelCount> Values{};  // as the archive stores them
};

// The newest beacon by time (of those of unknown time only when no other is
// there); nothing in an empty archive.
std::optional<BeaconEntry> LatestBeacon(SqlConnection& db);

// Up to `limit` beacons stored after record `after`, in record order, each
// handed to `visit` (valid during the call); returns how many. Reads in a
// read transaction of its own.
std::int64_t ForEachBeaconAfter(SqlConnection& db, std::int64_t after, std::int64_t limit,
                                const std::function<void(const BeaconEntry&)>& visit);

// The beacons a query selects, in its order (first reception, then
// record), with the time and station of the query's first reception: with
// stations given, the first of theirs. Reads in a read transaction of its
// own, streaming.
void ForEachBeaconEntry(SqlConnection& db, const BeaconQuery& query,
                        const std::function<void(const BeaconEntry&)>& visit);

// The highest record number so far; 0 in an empty archive.
std::int64_t LastRecord(SqlConnection& db);

}  // namespace kw::archive
