#pragma once
// What a pass showed, beside the pass before it: per channel the lowest,
// highest and last value, the counters' changes (a reboot, a reset), and
// the values unusual for the channel, judged against the passes before it
// without any bounds given.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channel_table.h"
#include "limit_model.h"
#include "pass_alarms.h"
#include "pass_list.h"
#include "sql_connection.h"

namespace kw::archive {

struct ChannelSpan {
  std::int64_t Count = 0;  // 0: the pass had no beacon
  double Min = 0;
  double Max = 0;
  double Last = 0;
};

// A counter that should only grow: its change from the last beacon of the
// pass before to the last of this one, and how often it went backwards
// (a reset) or, for the boot counter, forwards (a reboot) on the way.
struct CounterChange {
  int Channel = 0;
  std::optional<double> Delta;  // none without a pass before
  std::int64_t Resets = 0;
  std::int64_t Reboots = 0;  // the boot counter only
};

// A channel whose range in the pass leaves the band the passes before it
// set: their typical value (the median of their lowest and highest
// values) plus or minus
// kUnusualWidth robust deviations (1.4826 times the median absolute
// deviation, which is the standard deviation for normal noise, but is not
// dragged along by the outliers it is meant to find).
struct UnusualValue {
  int Channel = 0;
  double Value = 0;  // the pass's value furthest outside
  double Low = 0;    // the band
  double High = 0;
  std::string Set;  // the limit set the value and its band are of; empty without limits
};

inline constexpr double kUnusualWidth = 5.0;
// How many passes before are weighed, and how few are too few to judge.
inline constexpr int kDefaultHistoryPasses = 10;
inline constexpr int kLeastHistoryPasses = 3;

struct PassDigest {
  Pass This;
  std::optional<Pass> Previous;
  std::vector<std::string> Stations;  // that heard a beacon of this pass
  std::array<ChannelSpan, kChannelCount> Now{};
  std::array<ChannelSpan, kChannelCount> Before{};  // all Count 0 without a pass before
  std::vector<CounterChange> Counters;
  std::vector<UnusualValue> Unusual;
  int HistoryPasses = 0;             // passes the unusual values were judged against
  std::optional<PassAlarms> Alarms;  // with a limits model (AlarmsOfPass)
};

// The channels that count up and are compared as counters, not as values.
bool IsCounterChannel(int channel);

// The digest of passes[index] (passes as ListPasses gives them, merged over
// stations); `history`: how many passes before it set what is usual; with
// `model`, values are judged against those of the same limit set.
PassDigest DigestPass(SqlConnection& db, const std::vector<Pass>& passes, std::size_t index,
                      int history = kDefaultHistoryPasses, const limits::LimitModel* model = nullptr);

}  // namespace kw::archive
