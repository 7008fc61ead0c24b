#include "station_clock.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "rx_time.h"
#include "transaction.h"

namespace kw::archive {
namespace {

// A median of whole seconds is a whole or half second, so offsets are kept
// in half seconds, exactly, each value counted once: a station's offsets
// take as much memory as they have distinct values.
using HalfSeconds = std::int64_t;
using OffsetCounts = std::map<HalfSeconds, std::int64_t>;

// Twice the median of `times` (not empty), which it reorders.
HalfSeconds TwiceMedian(std::vector<std::int64_t>& times) {
  const std::size_t middle = times.size() / 2;
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle), times.end());
  const std::int64_t upper = times[middle];
  if (times.size() % 2 == 1) {
    return 2 * upper;
  }
  const std::int64_t lower = *std::max_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle));
  return lower + upper;
}

// The median of the counted offsets, in seconds.
double MedianOf(const OffsetCounts& counts, std::int64_t total) {
  // The values at 0-based ranks (total - 1) / 2 and total / 2: the same one
  // for an odd total.
  const std::int64_t lowRank = (total - 1) / 2;
  const std::int64_t highRank = total / 2;
  std::int64_t seen = 0;
  std::optional<HalfSeconds> low;
  for (const auto& [value, count] : counts) {
    seen += count;
    if (!low && seen > lowRank) {
      low = value;
    }
    if (seen > highRank) {
      return static_cast<double>(*low + value) / 4.0;
    }
  }
  return 0;
}

struct Reception {
  std::int64_t Station;
  std::int64_t Seconds;
};

class ClockTally {
 public:
  void Add(std::int64_t station, std::int64_t seconds) {
    for (Reception& heard : beacon_) {
      if (heard.Station == station) {
        heard.Seconds = std::min(heard.Seconds, seconds);
        return;
      }
    }
    beacon_.push_back({station, seconds});
  }

  // Counts the beacon's receptions so far and starts the next beacon.
  void EndBeacon() {
    if (beacon_.size() >= static_cast<std::size_t>(kClockWitnesses)) {
      times_.clear();
      for (const Reception& heard : beacon_) {
        times_.push_back(heard.Seconds);
      }
      const HalfSeconds middle = TwiceMedian(times_);
      for (const Reception& heard : beacon_) {
        Tally& tally = tallies_[heard.Station];
        ++tally.Counts[2 * heard.Seconds - middle];
        ++tally.Frames;
      }
    }
    beacon_.clear();
  }

  StationClock ClockOf(std::int64_t station, std::string call) const {
    StationClock clock{std::move(call), std::nullopt, 0, false};
    const auto found = tallies_.find(station);
    if (found != tallies_.end()) {
      clock.Frames = found->second.Frames;
      clock.Offset = MedianOf(found->second.Counts, found->second.Frames);
      clock.Off = std::abs(*clock.Offset) > kClockTolerance;
    }
    return clock;
  }

 private:
  struct Tally {
    OffsetCounts Counts;
    std::int64_t Frames = 0;
  };
  std::vector<Reception> beacon_;
  std::vector<std::int64_t> times_;
  std::unordered_map<std::int64_t, Tally> tallies_;
};

}  // namespace

std::vector<StationClock> ReadStationClocks(SqlConnection& db) {
  const Transaction reading(db, TransactionKind::Read);
  ClockTally tally;
  {
    // The index of a beacon's receptions gives them in order of beacon.
    auto receptions = db.PrepareCursor(
        "SELECT beacon_id, station_id, rx_time FROM reception WHERE beacon_id IS NOT NULL ORDER BY beacon_id", 8192);
    std::int64_t beacon = -1;
    while (receptions->Next()) {
      if (receptions->Int(0) != beacon) {
        tally.EndBeacon();
        beacon = receptions->Int(0);
      }
      if (const auto time = ParseRxTime(receptions->Text(2))) {
        tally.Add(receptions->Int(1), time->time_since_epoch().count());
      }
    }
    tally.EndBeacon();
  }
  std::vector<StationClock> clocks;
  auto stations = db.Prepare("SELECT id, call FROM station ORDER BY call");
  while (stations->Next()) {
    clocks.push_back(tally.ClockOf(stations->Int(0), std::string(stations->Text(1))));
  }
  return clocks;
}

}  // namespace kw::archive
