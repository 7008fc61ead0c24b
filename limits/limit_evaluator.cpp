/*
 * Checks each decoded record against limit bounds and rules, and produces events. The constructor
 * flattens the model into one bounds table per set, with the default set first, and lists the
 * channels whose values must be read. Evaluate reads those values into one of two arrays it swaps
 * between. It picks the first set whose conditions hold, checks the bounds with persistence, and
 * then compares the counter, reboot and change rules with the record before. So it must be called
 * once per record, in order. Silence reports a gap once per stretch since the last evaluated
 * record.
 */
#include "limit_evaluator.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kw::limits {
namespace {

// The boot count is the one counter that goes up on a reboot rather than
// back to zero; its place is checked against the table at compile time.
constexpr int kBootCounts = 2;
// If the table ever moves the boot count, this stops the build instead of letting reboot and
// counter checks read another channel.
static_assert(kChannelTable[kBootCounts].Caption == "Boot Counts");

// AsDouble without std::visit's call through a table: it runs a few dozen
// times per beacon, and the check must cost little beside decoding.
inline double Number(const ChannelValue& value) {
  if (const double* real = std::get_if<double>(&value)) {
    return *real;  // most channels a limit watches
  }
  switch (KindOf(value)) {
    case ValueKind::Byte:
      return *std::get_if<std::uint8_t>(&value);
    case ValueKind::Int32:
      return *std::get_if<std::int32_t>(&value);
    case ValueKind::UInt32:
      return *std::get_if<std::uint32_t>(&value);
    case ValueKind::Double:
      return *std::get_if<double>(&value);
    case ValueKind::Empty:
      break;
  }
  // An empty value reads as 0.0, so bounds and rules see it as zero.
  return 0.0;
}

// Where `value` lies among bounds given as numbers, the missing ones as
// infinities: four comparisons. A NaN fails every comparison and so counts
// as nominal.
inline LimitState Place(double value, double redLow, double yellowLow, double yellowHigh, double redHigh) {
  // Red is tested before yellow, so a value below both low bounds is RedLow: with redLow 3.3 and
  // yellowLow 3.5, a value of 3.2 gives RedLow and 3.4 gives YellowLow.
  return value < redLow       ? LimitState::RedLow
         : value > redHigh    ? LimitState::RedHigh
         : value < yellowLow  ? LimitState::YellowLow
         : value > yellowHigh ? LimitState::YellowHigh
                              : LimitState::Nominal;
}

// The bound that marks the start of `state`; Nominal has none.
std::optional<double> BoundOf(const Bounds& b, LimitState state) {
  switch (state) {
    case LimitState::YellowLow:
      return b.YellowLow;
    case LimitState::YellowHigh:
      return b.YellowHigh;
    case LimitState::RedLow:
      return b.RedLow;
    case LimitState::RedHigh:
      return b.RedHigh;
    case LimitState::Nominal:
      break;
  }
  return std::nullopt;
}

}  // namespace

// A missing bound never matches: with only YellowHigh 40 set, a value of 45 gives YellowHigh and
// -1000 gives Nominal.
LimitState StateOf(const Bounds& bounds, double value) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  return Place(value, bounds.RedLow.value_or(-kInfinity), bounds.YellowLow.value_or(-kInfinity),
               bounds.YellowHigh.value_or(kInfinity), bounds.RedHigh.value_or(kInfinity));
}

// A NaN value fails every comparison except NotEqual, which holds.
bool Holds(const Condition& condition, double value) {
  switch (condition.Compare) {
    case Comparison::Less:
      return value < condition.Value;
    case Comparison::LessOrEqual:
      return value <= condition.Value;
    case Comparison::Greater:
      return value > condition.Value;
    case Comparison::GreaterOrEqual:
      return value >= condition.Value;
    case Comparison::Equal:
      return value == condition.Value;
    case Comparison::NotEqual:
      return value != condition.Value;
  }
  return false;
}

std::string_view StateName(LimitState state) {
  switch (state) {
    case LimitState::Nominal:
      return "nominal";
    case LimitState::YellowLow:
      return "yellow-low";
    case LimitState::YellowHigh:
      return "yellow-high";
    case LimitState::RedLow:
      return "red-low";
    case LimitState::RedHigh:
      return "red-high";
  }
  return {};
}

std::string_view EventName(EventKind kind) {
  switch (kind) {
    case EventKind::Enter:
      return "enter";
    case EventKind::Leave:
      return "leave";
    case EventKind::Reset:
      return "reset";
    case EventKind::Reboot:
      return "reboot";
    case EventKind::Changed:
      return "changed";
    case EventKind::Silence:
      return "silence";
  }
  return {};
}

// Entry 0 of `effective` is the default set. Entry s + 1 is model_.Sets[s], whose own channel
// limits replace the default's while the other channels inherit it. This numbering matches what
// SetFor returns. If a channel is listed twice, the later entry wins.
LimitEvaluator::LimitEvaluator(LimitModel model) : model_(std::move(model)) {
  using Effective = std::array<const ChannelLimit*, kChannelCount>;
  std::vector<Effective> effective;
  Effective base{};
  for (const ChannelLimit& limit : model_.Channels) {
    base[static_cast<std::size_t>(limit.Channel)] = &limit;
  }
  effective.push_back(base);
  for (const LimitSet& set : model_.Sets) {
    Effective own = base;
    for (const ChannelLimit& limit : set.Channels) {
      own[static_cast<std::size_t>(limit.Channel)] = &limit;
    }
    effective.push_back(own);
  }
  // bounded_ holds, in ascending order, every channel that any set bounds; flat_ rows are indexed
  // in this same order.
  for (std::size_t k = 0; k < states_.size(); ++k) {
    if (std::any_of(effective.begin(), effective.end(), [k](const Effective& e) { return e[k] != nullptr; })) {
      bounded_.push_back(k);
    }
  }
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  for (const Effective& limits : effective) {
    std::vector<Flat> flat;
    for (const std::size_t k : bounded_) {
      const ChannelLimit* limit = limits[k];
      if (limit == nullptr) {
        // Under a set that does not bound the channel, infinities make Place give Nominal, and
        // persistence 1 reports the return to nominal on the first such record.
        flat.push_back({-kInfinity, -kInfinity, kInfinity, kInfinity, 1, nullptr});
        continue;
      }
      const Bounds& b = limit->Limits;
      // Limit points into model_, so model_ must stay unchanged for as long as flat_ is used.
      flat.push_back({b.RedLow.value_or(-kInfinity), b.YellowLow.value_or(-kInfinity), b.YellowHigh.value_or(kInfinity),
                      b.RedHigh.value_or(kInfinity), limit->Persistence, limit});
    }
    flat_.push_back(std::move(flat));
  }

  if (model_.Rules.CounterReset) {
    // The free-running counters (Uptime, Curr Time) are the table's 32-bit
    // unsigned channels; the boot count going backwards is no reboot either.
    for (const ChannelInfo& channel : kChannelTable) {
      if (channel.Kind == ValueKind::UInt32 || channel.Index == kBootCounts) {
        counters_.push_back(channel.Index);
      }
    }
  }
  // used_ is the sorted union, without duplicates, of every channel that bounds, rules or set
  // conditions read. Evaluate converts only these, so kept_ entries outside it are never filled.
  std::vector<std::size_t> used = bounded_;
  for (const int channel : counters_) {
    used.push_back(static_cast<std::size_t>(channel));
  }
  for (const int channel : model_.Rules.Changed) {
    used.push_back(static_cast<std::size_t>(channel));
  }
  if (model_.Rules.Reboot) {
    used.push_back(kBootCounts);
  }
  for (const LimitSet& set : model_.Sets) {
    for (const Condition& condition : set.When) {
      used.push_back(static_cast<std::size_t>(condition.Channel));
    }
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  used_ = std::move(used);
}

// The three steps are inlined into Evaluate(): their calls cost as much as
// their work on a quiet beacon.
template <typename ValueOf>
[[gnu::always_inline]] inline std::size_t LimitEvaluator::FirstSetWhere(ValueOf valueOf) const {
  // The first set, in model order, whose conditions all hold wins, and its index + 1 is returned.
  // A set with no conditions always matches, so any set after it is never chosen. Returns 0, the
  // default set, when none match.
  for (std::size_t k = 0; k < model_.Sets.size(); ++k) {
    const auto& when = model_.Sets[k].When;
    if (std::all_of(when.begin(), when.end(), [&valueOf](const Condition& condition) {
          return Holds(condition, valueOf(static_cast<std::size_t>(condition.Channel)));
        })) {
      return k + 1;
    }
  }
  return 0;
}

[[gnu::always_inline]] inline std::size_t LimitEvaluator::SetFor() const {
  return FirstSetWhere([this](std::size_t channel) { return kept_[now_][channel]; });
}

std::size_t LimitEvaluator::SetFor(const ChannelValues& values) const {
  return FirstSetWhere([&values](std::size_t channel) { return Number(values[channel]); });
}

std::string_view LimitEvaluator::SetName(std::size_t set) const {
  // 0, or a number past the last set, names the default set.
  return set == 0 || set > model_.Sets.size() ? std::string_view(kDefaultSetName) : model_.Sets[set - 1].Name;
}

// Null when the set number is out of range, when no set bounds the channel, or when this set
// leaves it unbounded.
const Bounds* LimitEvaluator::BoundsOf(std::size_t set, int channel) const {
  const auto at = std::find(bounded_.begin(), bounded_.end(), static_cast<std::size_t>(channel));
  if (set >= flat_.size() || at == bounded_.end()) {
    return nullptr;
  }
  const ChannelLimit* limit = flat_[set][static_cast<std::size_t>(at - bounded_.begin())].Limit;
  return limit == nullptr ? nullptr : &limit->Limits;
}

[[gnu::always_inline]] inline void LimitEvaluator::CheckBounds(std::size_t set, std::int64_t record,
                                                               std::string_view time, std::vector<LimitEvent>& events) {
  const std::vector<Flat>& flat = flat_[set];
  for (std::size_t i = 0; i < bounded_.size(); ++i) {
    const std::size_t k = bounded_[i];
    const Flat& f = flat[i];
    const double value = kept_[now_][k];
    // A channel without bounds under this set has infinities: nominal.
    const LimitState now = Place(value, f.RedLow, f.YellowLow, f.YellowHigh, f.RedHigh);
    ChannelState& state = states_[k];
    // With persistence 3 and Current Nominal, three YellowLow records in a row give Held 1, 2, 3,
    // and the third fires Enter. YellowLow followed by Nominal clears the count here, so nothing
    // fires.
    if (now == state.Current) {
      // Back before its persistence ran out: the change never happened.
      if (state.Held != 0) {
        state.Pending = now;
        state.Held = 0;
      }
      continue;
    }
    // A different new state, such as YellowLow then RedLow, starts its count again at 1.
    if (now != state.Pending) {
      state.Pending = now;
      state.Held = 0;
    }
    ++state.Held;
    if (state.Held < f.Persistence) {
      continue;
    }
    LimitEvent event;
    // Going from yellow to red is an Enter too; only a return to nominal is a Leave.
    event.Kind = now == LimitState::Nominal ? EventKind::Leave : EventKind::Enter;
    event.Time.assign(time);
    event.Record = record;
    event.Channel = static_cast<int>(k);
    event.State = now;
    event.From = state.Current;
    event.Value = value;
    if (f.Limit != nullptr) {
      // A Leave reports the bound of the state it leaves: leaving YellowLow gives the YellowLow
      // bound.
      event.Bound = BoundOf(f.Limit->Limits, now == LimitState::Nominal ? state.Current : now);
    }
    event.Set = set == 0 ? std::string(kDefaultSetName) : model_.Sets[set - 1].Name;
    events.push_back(std::move(event));
    state.Current = now;
    state.Held = 0;
  }
}

[[gnu::always_inline]] inline void LimitEvaluator::CheckRules(std::int64_t record, std::string_view time,
                                                              std::vector<LimitEvent>& events) {
  // The first record has no earlier record to compare with, so it raises no rule events.
  if (!hasPrevious_) {
    return;
  }
  const std::array<double, kChannelCount>& now = kept_[now_];
  const std::array<double, kChannelCount>& previous = kept_[1 - now_];
  const auto fire = [&](EventKind kind, int channel) {
    const auto k = static_cast<std::size_t>(channel);
    LimitEvent event;
    event.Kind = kind;
    event.Time.assign(time);
    event.Record = record;
    event.Channel = channel;
    event.Value = now[k];
    event.Previous = previous[k];
    events.push_back(std::move(event));
  };
  for (const int channel : counters_) {
    // A counter that goes down is a reset: Uptime 5000 followed by 12 fires Reset.
    if (now[static_cast<std::size_t>(channel)] < previous[static_cast<std::size_t>(channel)]) {
      fire(EventKind::Reset, channel);
    }
  }
  // Only a rise in the boot count is a reboot; a drop is reported as a counter reset when that
  // rule is on.
  if (model_.Rules.Reboot && now[kBootCounts] > previous[kBootCounts]) {
    fire(EventKind::Reboot, kBootCounts);
  }
  for (const int channel : model_.Rules.Changed) {
    if (now[static_cast<std::size_t>(channel)] != previous[static_cast<std::size_t>(channel)]) {
      fire(EventKind::Changed, channel);
    }
  }
}

void LimitEvaluator::Evaluate(std::int64_t record, std::string_view time, const ChannelValues& values,
                              std::vector<LimitEvent>& events) {
  // Swapping buffers leaves the previous record's values in the other array without copying them.
  now_ = 1 - now_;
  std::array<double, kChannelCount>& now = kept_[now_];
  for (const std::size_t k : used_) {
    now[k] = Number(values[k]);
  }
  CheckBounds(SetFor(), record, time, events);
  CheckRules(record, time, events);
  hasPrevious_ = true;
  lastRecord_ = record;
  // A new record ends any silent stretch, so the next gap can be reported again.
  silenceSaid_ = false;
}

std::optional<LimitEvent> LimitEvaluator::Silence(double silent, std::string_view now) {
  const std::optional<double> limit = model_.Rules.SilenceSeconds;
  // Fires once per stretch. With a limit of 600 s, a call at 900 s returns an event, and later
  // calls return nothing until Evaluate runs again. A NaN `silent` also fails the test.
  if (!limit || silenceSaid_ || !(silent > *limit)) {
    return std::nullopt;
  }
  silenceSaid_ = true;
  LimitEvent event;
  event.Kind = EventKind::Silence;
  event.Time.assign(now);
  // The gap is counted from the last evaluated record, which is 0 if no record has been evaluated
  // yet.
  event.Record = lastRecord_;
  event.Value = silent;
  event.Bound = limit;
  return event;
}

}  // namespace kw::limits
