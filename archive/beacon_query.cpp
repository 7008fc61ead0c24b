/*
 * Builds the SQL text of beacon and other-frame queries, with ? placeholders for the stations,
 * then the lower bound, then the upper bound. BindQuery fills these in the same order. TimeBound
 * turns a partial date or time into a full inclusive bound, checked for shape and for being a real
 * time.
 */
#include "beacon_query.h"

#include <cctype>

#include "byte_text.h"
#include "rx_time.h"
#include "station_call.h"

namespace kw::archive {
namespace {

// The bounds of a query on the time column t, with a parameter for each.
std::string TimeBounds(const BeaconQuery& q) {
  std::string bounds;
  if (!q.From.empty() || !q.To.empty()) {
    // Any bound excludes empty times, since '' would pass t <= ? for every upper bound.
    bounds = " WHERE t <> ''";
    if (!q.From.empty()) {
      bounds += " AND t >= ?";
    }
    if (!q.To.empty()) {
      bounds += " AND t <= ?";
    }
  }
  return bounds;
}

// A parameter for each of the query's call signs.
std::string CallList(const BeaconQuery& q) {
  std::string calls;
  for (std::size_t i = 0; i < q.Stations.size(); ++i) {
    calls += i == 0 ? "?" : ", ?";
  }
  return calls;
}

}  // namespace

std::string SelectBeacons(const BeaconQuery& q) {
  if (q.Stations.empty()) {
    // The subquery names first_rx_time as t, so the WHERE clause from TimeBounds applies the same
    // way as it does with stations.
    return "SELECT t, frame, id FROM (SELECT first_rx_time AS t, frame, id FROM beacon) AS b" + TimeBounds(q);
  }
  // With stations, a beacon's time is the earliest non-empty time among those stations'
  // receptions. NULLIF turns '' into NULL so MIN skips it, and COALESCE gives '' back when every
  // time is unknown.
  return "SELECT t, frame, id FROM ("
         "SELECT COALESCE(MIN(NULLIF(r.rx_time, '')), '') AS t, b.frame AS frame, b.id AS id "
         "FROM reception AS r JOIN beacon AS b ON b.id = r.beacon_id "
         "WHERE r.station_id IN (SELECT id FROM station WHERE call IN (" +
         CallList(q) + ")) GROUP BY b.id) AS b" + TimeBounds(q);
}

std::string SelectOtherFrames(const BeaconQuery& q) {
  const std::string stations =
      q.Stations.empty() ? std::string()
                         : " AND r.station_id IN (SELECT id FROM station WHERE call IN (" + CallList(q) + "))";
  // Arrival is the smallest reception id of the frame, from any station, and breaks ties between
  // equal times.
  return "SELECT t, arrival, raw, raw_length FROM ("
         "SELECT COALESCE(MIN(NULLIF(r.rx_time, '')), '') AS t, r.other_frame_id AS fid "
         "FROM reception AS r WHERE r.other_frame_id IS NOT NULL" +
         stations +
         " GROUP BY r.other_frame_id) AS g "
         "JOIN (SELECT o.id, o.raw, o.raw_length, (SELECT MIN(a.id) FROM reception AS a "
         "WHERE a.other_frame_id = o.id) AS arrival FROM other_frame AS o) AS f ON f.id = g.fid" +
         TimeBounds(q) + " ORDER BY t, arrival";
}

void BindQuery(SqlStatement& statement, const BeaconQuery& q, std::vector<std::string>& values) {
  values.clear();
  for (const std::string& call : q.Stations) {
    // Calls go first, then From, then To, the same order as the placeholders in the SQL.
    values.push_back(NormalizeStation(call));
  }
  if (!q.From.empty()) {
    values.push_back(BytesToUtf8(q.From));
  }
  if (!q.To.empty()) {
    values.push_back(BytesToUtf8(q.To));
  }
  int index = 0;
  for (const std::string& value : values) {
    statement.BindText(++index, value);
  }
}

std::string TimeBound(std::string_view text, bool upper) {
  static constexpr std::string_view kEarliest = "0000-01-01 00:00:00";
  static constexpr std::string_view kLatest = "9999-12-31 23:59:59";
  // The accepted lengths are a date alone (10) and a date with hours (13), minutes (16) or seconds
  // (19).
  if (text.size() != 10 && text.size() != 13 && text.size() != 16 && text.size() != 19) {
    return {};
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char want = kRxTimeShape[i];
    char c = text[i];
    if (i == 10 && c == 'T') {
      c = ' ';
    }
    // A 'd' in the shape stands for any digit; every other position must match the shape's
    // character exactly.
    if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != want) {
      return {};
    }
    out.push_back(c);
  }
  // For example, "2026-03-01 12" (13 characters) as an upper bound takes ":59:59" from kLatest and
  // becomes "2026-03-01 12:59:59".
  out += (upper ? kLatest : kEarliest).substr(out.size());
  // A month 13 or a 24:00 would select nothing and look like an empty
  // archive.
  if (!ParseRxTime(out)) {
    return {};
  }
  return out;
}

std::string TimeBoundRefusal(std::string_view name) {
  return std::string(name) + " needs a date and time that exist, like 2026-03-01 or 2026-03-01 12:00:00";
}

}  // namespace kw::archive
