/*
 * Builds one pass's digest from the beacon table. SQL aggregates give each channel's count,
 * lowest, highest and last value for the pass and the pass before. The counter channels are walked
 * beacon by beacon for resets and reboots, and the stations that heard the pass are listed. Each
 * channel's range is then checked against a median-based band from up to `history` earlier passes.
 * With a limits model that comparison uses decoded frames grouped by the evaluator's limit set;
 * without one, a single group under an empty name uses the stored columns. Alarms is left unset.
 */
#include "pass_digest.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "beacon_decoder.h"
#include "channel_columns.h"
#include "frame_buffer.h"
#include "limit_evaluator.h"

namespace kw::archive {
namespace {

constexpr int ChannelCaptioned(std::string_view caption) {
  for (const ChannelInfo& channel : kChannelTable) {
    if (channel.Caption == caption) {
      return channel.Index;
    }
  }
  throw "no such channel";  // in a constant expression: a compile error
}

constexpr int kBootCounts = ChannelCaptioned("Boot Counts");
constexpr std::array<int, 6> kCounters = {kBootCounts,
                                          ChannelCaptioned("Uptime"),
                                          ChannelCaptioned("Curr Time"),
                                          ChannelCaptioned("packets RX"),
                                          ChannelCaptioned("packets RX OK"),
                                          ChannelCaptioned("packets TX")};

constexpr const char* kInPass = " FROM beacon WHERE first_rx_time >= ? AND first_rx_time <= ?";

// A result column's index: the channels' columns come after a first one.
int Column(std::size_t n) { return static_cast<int>(n); }

// Each term is led by a comma, e.g. ", MIN(a), MIN(b)", so the list can follow a first column
// directly.
std::string ColumnsOf(std::string_view function) {
  std::string list;
  for (const std::string_view column : kChannelColumns) {
    list += ", " + std::string(function) + "(" + std::string(column) + ")";
  }
  return list;
}

// No row or a count of 0 leaves every span at Count 0. The count is column 0, the minimums columns
// 1 to N and the maximums N+1 to 2N; with N = 3, channel 2's minimum is column 3 and its maximum
// column 6.
std::array<ChannelSpan, kChannelCount> SpanOf(SqlConnection& db, const Pass& pass) {
  std::array<ChannelSpan, kChannelCount> spans{};
  {
    // A statement at a time: a server connection reads one result at once.
    auto range = db.Prepare("SELECT COUNT(*)" + ColumnsOf("MIN") + ColumnsOf("MAX") + kInPass);
    range->BindText(1, pass.Start);
    range->BindText(2, pass.End);
    if (!range->Next() || range->Int(0) == 0) {
      return spans;
    }
    for (std::size_t c = 0; c < kChannelColumns.size(); ++c) {
      spans[c].Count = range->Int(0);
      spans[c].Min = range->Double(Column(1 + c));
      spans[c].Max = range->Double(Column(1 + kChannelColumns.size() + c));
    }
  }
  // The constant first column keeps channel columns at 1 onwards; the latest beacon, ties broken
  // by the highest id, gives Last.
  auto last =
      db.Prepare("SELECT 0" + ChannelColumnList("") + kInPass + " ORDER BY first_rx_time DESC, id DESC LIMIT 1");
  last->BindText(1, pass.Start);
  last->BindText(2, pass.End);
  if (last->Next()) {
    for (std::size_t c = 0; c < kChannelColumns.size(); ++c) {
      spans[c].Last = last->Double(Column(1 + c));
    }
  }
  return spans;
}

// A pass's spans by the limit set in force for each beacon, as the
// evaluator chooses it from the beacon's values.
using SpansBySet = std::map<std::string, std::array<ChannelSpan, kChannelCount>>;

// Each beacon's decoded values go to the span of the set the evaluator picks for it; a span's
// first beacon sets Min and Max outright, so the zeroed defaults never enter them.
SpansBySet SpansBySetOf(SqlConnection& db, const Pass& pass, const limits::LimitEvaluator& sets) {
  SpansBySet spans;
  auto beacons = db.Prepare(std::string("SELECT frame") + kInPass + " ORDER BY first_rx_time, id");
  beacons->BindText(1, pass.Start);
  beacons->BindText(2, pass.End);
  FrameBuffer frame;
  ChannelValues values{};
  while (beacons->Next()) {
    const auto bytes = beacons->Blob(0);
    std::copy(bytes.begin(), bytes.end(), frame.MutableData());
    DecodeChannels(frame, values);
    auto& span = spans[std::string(sets.SetName(sets.SetFor(values)))];
    for (std::size_t c = 0; c < values.size(); ++c) {
      const double v = AsDouble(values[c]);
      ChannelSpan& channel = span[c];
      channel.Min = channel.Count == 0 ? v : std::min(channel.Min, v);
      channel.Max = channel.Count == 0 ? v : std::max(channel.Max, v);
      channel.Last = v;
      ++channel.Count;
    }
  }
  return spans;
}

// Reorders its own copy. After nth_element nothing before the middle is greater, so for an even
// count the lower middle is their largest: {4, 1, 3, 2} gives (3 + 2) / 2 = 2.5.
double Median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) {
    return *middle;
  }
  return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

// The counters beacon by beacon through the pass, from the last beacon of
// the pass before.
std::vector<CounterChange> CountersOf(SqlConnection& db, const PassDigest& digest) {
  // Joined without a leading comma, so walk column k is counter k. Each counter starts from the
  // pass before's last value, or is only seeded by the first beacon. Any drop is a reset; a rise
  // is a reboot only on the boot counter: boot counts 5, then 5, 6, 6 give one reboot.
  std::string columns;
  for (const int c : kCounters) {
    columns += std::string(columns.empty() ? "" : ", ") + std::string(kChannelColumns[static_cast<std::size_t>(c)]);
  }
  std::vector<CounterChange> changes;
  std::array<std::optional<double>, kCounters.size()> previous{};
  for (std::size_t k = 0; k < kCounters.size(); ++k) {
    changes.push_back({kCounters[k], {}, 0, 0});
    if (digest.Previous) {
      previous[k] = digest.Before[static_cast<std::size_t>(kCounters[k])].Last;
    }
  }
  auto walk = db.Prepare("SELECT " + columns + kInPass + " ORDER BY first_rx_time, id");
  walk->BindText(1, digest.This.Start);
  walk->BindText(2, digest.This.End);
  while (walk->Next()) {
    for (std::size_t k = 0; k < kCounters.size(); ++k) {
      const double value = walk->Double(static_cast<int>(k));
      if (previous[k] && value < *previous[k]) {
        ++changes[k].Resets;
      } else if (previous[k] && value > *previous[k] && kCounters[k] == kBootCounts) {
        ++changes[k].Reboots;
      }
      previous[k] = value;
    }
  }
  for (auto& change : changes) {
    if (digest.Previous) {
      const auto c = static_cast<std::size_t>(change.Channel);
      change.Delta = digest.Now[c].Last - digest.Before[c].Last;
    }
  }
  return changes;
}

}  // namespace

bool IsCounterChannel(int channel) { return std::find(kCounters.begin(), kCounters.end(), channel) != kCounters.end(); }

PassDigest DigestPass(SqlConnection& db, const std::vector<Pass>& passes, std::size_t index, int history,
                      const limits::LimitModel* model) {
  PassDigest digest;
  digest.This = passes.at(index);
  digest.Now = SpanOf(db, digest.This);
  if (index > 0) {
    digest.Previous = passes[index - 1];
    digest.Before = SpanOf(db, *digest.Previous);
  }
  {
    // A station counts when it received any beacon whose first reception lies in the pass.
    auto stations = db.Prepare(
        "SELECT DISTINCT s.call FROM reception AS r JOIN station AS s ON s.id = r.station_id "
        "JOIN beacon AS b ON b.id = r.beacon_id "
        "WHERE b.first_rx_time >= ? AND b.first_rx_time <= ? ORDER BY s.call");
    stations->BindText(1, digest.This.Start);
    stations->BindText(2, digest.This.End);
    while (stations->Next()) {
      digest.Stations.emplace_back(stations->Text(0));
    }
  }
  digest.Counters = CountersOf(db, digest);

  // Each pass before gives its lowest and highest value of each channel:
  // exact values, so a channel that held one value pass after pass has a
  // band of exactly that value (a mean would add rounding). With limits,
  // per limit set: a battery in eclipse is judged against eclipses.
  const std::size_t first = index > static_cast<std::size_t>(history) ? index - static_cast<std::size_t>(history) : 0;
  std::optional<limits::LimitEvaluator> sets;
  if (model != nullptr) {
    sets.emplace(*model);
  }
  const auto spansOf = [&](const Pass& pass) {
    return sets ? SpansBySetOf(db, pass, *sets) : SpansBySet{{std::string(), SpanOf(db, pass)}};
  };
  std::vector<SpansBySet> before;
  for (std::size_t p = first; p < index; ++p) {
    before.push_back(spansOf(passes[p]));
  }
  digest.HistoryPasses = static_cast<int>(index - first);
  for (const auto& [set, now] : spansOf(digest.This)) {
    for (std::size_t c = 0; c < kChannelColumns.size(); ++c) {
      const int channel = static_cast<int>(c);
      std::vector<double> samples;
      // Each earlier pass with beacons in the same set adds its Min and Max, so samples.size() / 2
      // counts the passes that qualify.
      for (const SpansBySet& pass : before) {
        const auto found = pass.find(set);
        if (found != pass.end() && found->second[c].Count > 0) {
          samples.push_back(found->second[c].Min);
          samples.push_back(found->second[c].Max);
        }
      }
      if (IsCounterChannel(channel) || now[c].Count == 0 ||
          static_cast<int>(samples.size() / 2) < kLeastHistoryPasses) {
        continue;
      }
      const double center = Median(samples);
      std::vector<double> deviations;
      deviations.reserve(samples.size());
      for (const double sample : samples) {
        deviations.push_back(std::fabs(sample - center));
      }
      // Samples 10, 12, 10, 12, 10, 12 give a center of 11 and deviations of 1, so a width of
      // 7.413 and a band of 3.587 to 18.413.
      const double width = kUnusualWidth * 1.4826 * Median(deviations);
      // A channel that held one value pass after pass has no width: any
      // other value is unusual.
      if (now[c].Min < center - width) {
        digest.Unusual.push_back({channel, now[c].Min, center - width, center + width, set});
      } else if (now[c].Max > center + width) {
        // Checked only when the low stayed inside, so a pass out on both sides is reported once,
        // by its low.
        digest.Unusual.push_back({channel, now[c].Max, center - width, center + width, set});
      }
    }
  }
  return digest;
}

}  // namespace kw::archive
