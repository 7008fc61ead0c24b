#pragma once
// What a limits file says: bounds per channel, the limit sets that replace
// them while a condition on other channels holds, and the rules that watch
// a channel's change from one beacon to the next. Read by limits_file.h,
// applied by limit_evaluator.h; nothing here knows where it came from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw::limits {

// Any bound may be left out. A value outside a red bound is red, else
// outside a yellow bound yellow; a value equal to a bound is inside it.
// The reader keeps red_low <= yellow_low <= yellow_high <= red_high.
struct Bounds {
  std::optional<double> RedLow;
  std::optional<double> YellowLow;
  std::optional<double> YellowHigh;
  std::optional<double> RedHigh;
};

struct ChannelLimit {
  int Channel = 0;  // index in the channel table
  Bounds Limits;
  // Consecutive beacons a new state must hold before it is reported, so
  // that one noisy reading near a bound raises nothing.
  int Persistence = 1;
};

enum class Comparison : std::uint8_t { Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual };

// Each comparison's symbol as a limits file writes it, the two-character
// ones first so that a reader finds "<=" before "<".
inline constexpr std::pair<std::string_view, Comparison> kComparisonSymbols[] = {
    {"<=", Comparison::LessOrEqual}, {">=", Comparison::GreaterOrEqual},
    {"==", Comparison::Equal},       {"!=", Comparison::NotEqual},
    {"<", Comparison::Less},         {">", Comparison::Greater}};

inline std::string_view SymbolOf(Comparison compare) {
  for (const auto& [symbol, comparison] : kComparisonSymbols) {
    if (comparison == compare) {
      return symbol;
    }
  }
  return {};
}

// "Solar Volt < 2.0".
struct Condition {
  int Channel = 0;
  Comparison Compare = Comparison::Less;
  double Value = 0.0;
};

bool Holds(const Condition& condition, double value);

// A set applies while all its conditions hold on the beacon being checked;
// its channels' entries replace the default ones, the others stay.
struct LimitSet {
  std::string Name;
  std::vector<Condition> When;
  std::vector<ChannelLimit> Channels;
};

// The name events carry when no set applies.
inline constexpr const char* kDefaultSetName = "default";

struct LimitRules {
  bool CounterReset = false;             // a counter that went backwards
  bool Reboot = false;                   // the boot count that went up
  std::vector<int> Changed;              // Boolean and status channels watched for any change
  std::optional<double> SilenceSeconds;  // live only: no beacon for longer than this
};

// The entry for `channel` among a set's (or the default) entries; null when
// it has none.
inline const ChannelLimit* LimitFor(const std::vector<ChannelLimit>& entries, int channel) {
  for (const ChannelLimit& entry : entries) {
    if (entry.Channel == channel) {
      return &entry;
    }
  }
  return nullptr;
}

struct LimitModel {
  std::vector<ChannelLimit> Channels;  // the default bounds
  std::vector<LimitSet> Sets;          // in the file's order: the first that holds applies
  LimitRules Rules;
};

}  // namespace kw::limits
