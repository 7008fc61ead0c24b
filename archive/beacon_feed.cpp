/*
 * Reads beacons together with their stored channel values: the newest one, those after a record
 * number, or those a BeaconQuery selects. Each reader opens its own read transaction. Its SQL puts
 * the record in column 0, the time in 1 and the station in 2, with the channel columns from 3 on,
 * which is the layout ReadEntry expects.
 */
#include "beacon_feed.h"

#include <vector>

#include "byte_text.h"
#include "channel_columns.h"
#include "transaction.h"

namespace kw::archive {
namespace {

// The station whose reception gave beacon `id` its time `time`: the
// archive's first row among receptions at that time, which for a beacon's
// first reception time is its first reception (a beacon heard only at
// unknown times has '' there too).
std::string StationAt(std::string_view id, std::string_view time) {
  // The id and time are spliced in as SQL expressions, not bound values, so callers pass column
  // names such as "b.id".
  return "(SELECT s.call FROM reception AS r JOIN station AS s ON s.id = r.station_id WHERE r.beacon_id = " +
         std::string(id) + " AND r.rx_time = " + std::string(time) + " ORDER BY r.id LIMIT 1)";
}

std::string SelectEntries() {
  return "SELECT b.id, b.first_rx_time, " + StationAt("b.id", "b.first_rx_time") + ChannelColumnList("b.") +
         " FROM beacon AS b";
}

void ReadEntry(const SqlStatement& row, BeaconEntry& entry) {
  entry.Record = row.Int(0);
  entry.Time = Utf8ToBytes(row.Text(1));
  // The station is NULL when no reception matches that beacon and time, and becomes an empty
  // string.
  entry.Station = row.IsNull(2) ? std::string() : std::string(row.Text(2));
  for (std::size_t k = 0; k < entry.Values.size(); ++k) {
    entry.Values[k] = row.Double(static_cast<int>(k) + 3);
  }
}

}  // namespace

std::optional<BeaconEntry> LatestBeacon(SqlConnection& db) {
  const Transaction reading(db, TransactionKind::Read);
  // In descending order an empty time sorts last, since '' comes before every other text. The id
  // breaks ties, so the beacon stored last wins.
  auto query = db.Prepare(SelectEntries() + " ORDER BY b.first_rx_time DESC, b.id DESC LIMIT 1");
  if (!query->Next()) {
    return std::nullopt;
  }
  BeaconEntry entry;
  ReadEntry(*query, entry);
  return entry;
}

std::int64_t ForEachBeaconAfter(SqlConnection& db, std::int64_t after, std::int64_t limit,
                                const std::function<void(const BeaconEntry&)>& visit) {
  const Transaction reading(db, TransactionKind::Read);
  // The cursor fetches 1024 rows at a time; parameter 1 is the record to start after and parameter
  // 2 the row limit.
  auto query = db.PrepareCursor(SelectEntries() + " WHERE b.id > ? ORDER BY b.id LIMIT ?", 1024);
  query->BindInt(1, after);
  query->BindInt(2, limit);
  BeaconEntry entry;
  std::int64_t count = 0;
  while (query->Next()) {
    ReadEntry(*query, entry);
    visit(entry);
    ++count;
  }
  return count;
}

void ForEachBeaconEntry(SqlConnection& db, const BeaconQuery& query,
                        const std::function<void(const BeaconEntry&)>& visit) {
  const Transaction reading(db, TransactionKind::Read);
  auto rows = db.PrepareCursor("SELECT q.id, q.t, " + StationAt("q.id", "q.t") + ChannelColumnList("b.") + " FROM (" +
                                   SelectBeacons(query) + ") AS q JOIN beacon AS b ON b.id = q.id ORDER BY q.t, q.id",
                               1024);
  // BindQuery binds texts held in `values`, so the vector must stay alive until the rows have all
  // been read.
  std::vector<std::string> values;
  BindQuery(*rows, query, values);
  BeaconEntry entry;
  while (rows->Next()) {
    ReadEntry(*rows, entry);
    visit(entry);
  }
}

// MAX over an empty table gives NULL, which is returned as 0.
std::int64_t LastRecord(SqlConnection& db) {
  auto query = db.Prepare("SELECT MAX(id) FROM beacon");
  return query->Next() && !query->IsNull(0) ? query->Int(0) : 0;
}

}  // namespace kw::archive
