/*
 * Counts what the archive holds with one SQL query per figure, then builds per-station rows from a
 * grouped join, in call-sign order. Beacons heard by a single station are counted first into a map
 * keyed by station id. The per-station loop then looks each station up in that map, and a station
 * missing from it gets zero.
 */
#include "archive_stats.h"

#include <map>

#include "byte_text.h"

namespace kw::archive {
namespace {

std::int64_t Count(SqlConnection& db, std::string_view sql) {
  auto query = db.Prepare(sql);
  // An empty result or a NULL aggregate gives 0.
  return query->Next() && !query->IsNull(0) ? query->Int(0) : 0;
}

}  // namespace

ArchiveStats CountArchive(SqlConnection& db) {
  ArchiveStats stats;
  stats.Beacons = Count(db, "SELECT COUNT(*) FROM beacon");
  stats.Receptions = Count(db, "SELECT COUNT(*) FROM reception");
  stats.OtherFrames = Count(db, "SELECT COUNT(*) FROM reception WHERE other_frame_id IS NOT NULL");
  stats.Stations = Count(db, "SELECT COUNT(*) FROM station");
  {
    // Empty times are left out so that unknown times do not become the first reception. MIN and
    // MAX are NULL together when no reception has a time, and then both strings stay empty.
    auto range = db.Prepare("SELECT MIN(rx_time), MAX(rx_time) FROM reception WHERE rx_time <> ''");
    if (range->Next() && !range->IsNull(0)) {
      stats.FirstReception = Utf8ToBytes(range->Text(0));
      stats.LastReception = Utf8ToBytes(range->Text(1));
    }
  }
  std::map<std::int64_t, std::int64_t> onlyHere;
  {
    // A beacon counts as lone when the smallest and largest station id among its receptions are
    // equal, so only one station heard it. The outer query then counts these beacons per station.
    auto lone = db.Prepare(
        "SELECT station_id, COUNT(*) FROM ("
        "SELECT beacon_id, MIN(station_id) AS station_id FROM reception "
        "WHERE beacon_id IS NOT NULL GROUP BY beacon_id "
        "HAVING MIN(station_id) = MAX(station_id)) AS lone GROUP BY station_id");
    while (lone->Next()) {
      onlyHere[lone->Int(0)] = lone->Int(1);
    }
  }
  // A station's first and last reception among its times of the full
  // "YYYY-MM-DD hh:mm:ss" length: a time stamp cut short by a crash
  // ("2018-02-21 09:1") would sort before every real one.
  auto per = db.Prepare(
      "SELECT s.id, s.call, COUNT(r.id), COUNT(DISTINCT r.beacon_id), "
      "MIN(CASE WHEN LENGTH(r.rx_time) = 19 THEN r.rx_time END), "
      "MAX(CASE WHEN LENGTH(r.rx_time) = 19 THEN r.rx_time END) "
      "FROM station AS s LEFT JOIN reception AS r ON r.station_id = s.id "
      "GROUP BY s.id, s.call ORDER BY s.call");
  // The LEFT JOIN keeps stations without receptions: COUNT(r.id) gives them 0, and both time
  // columns are NULL for them.
  while (per->Next()) {
    StationStats station;
    station.Call = std::string(per->Text(1));
    station.Receptions = per->Int(2);
    station.Beacons = per->Int(3);
    const auto found = onlyHere.find(per->Int(0));
    station.OnlyHere = found != onlyHere.end() ? found->second : 0;
    // Columns 4 and 5 use the same CASE, so they are NULL together and checking column 4 is
    // enough.
    if (!per->IsNull(4)) {
      station.FirstReception = Utf8ToBytes(per->Text(4));
      station.LastReception = Utf8ToBytes(per->Text(5));
    }
    stats.PerStation.push_back(std::move(station));
  }
  return stats;
}

std::vector<std::string> ArchivedStations(SqlConnection& db) {
  std::vector<std::string> calls;
  auto query = db.Prepare("SELECT call FROM station ORDER BY call");
  while (query->Next()) {
    calls.emplace_back(query->Text(0));
  }
  return calls;
}

}  // namespace kw::archive
