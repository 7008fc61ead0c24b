#include "pass_list.h"

#include "rx_time.h"

namespace kw::archive {

std::vector<Pass> ListPasses(SqlConnection& db, std::chrono::seconds gap, const std::string& station) {
  // In time order from the index on (first_rx_time, id), or the station's
  // receptions; a beacon a station heard twice at one time counts once.
  auto times = station.empty()
                   ? db.Prepare("SELECT first_rx_time FROM beacon WHERE first_rx_time <> '' ORDER BY first_rx_time")
                   : db.Prepare(
                         "SELECT DISTINCT r.rx_time, r.beacon_id FROM reception AS r "
                         "JOIN station AS s ON s.id = r.station_id "
                         "WHERE s.call = ? AND r.beacon_id IS NOT NULL AND r.rx_time <> '' ORDER BY r.rx_time");
  if (!station.empty()) {
    times->BindText(1, station);
  }
  std::vector<Pass> passes;
  std::optional<std::chrono::sys_seconds> last;
  while (times->Next()) {
    const std::string_view text = times->Text(0);
    const auto time = ParseRxTime(text);
    if (!time) {
      continue;  // a station's clock text that names no time: no place in a pass
    }
    if (!last || *time - *last > gap) {
      passes.push_back({static_cast<std::int64_t>(passes.size()) + 1, std::string(text), std::string(text), 0});
    }
    Pass& pass = passes.back();
    pass.End.assign(text);
    ++pass.Beacons;
    last = *time;
  }
  return passes;
}

}  // namespace kw::archive
