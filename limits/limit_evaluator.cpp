#include "limit_evaluator.h"

#include <cmath>
#include <utility>

namespace kw::limits {
namespace {

// The boot count is the one counter that goes up on a reboot rather than
// back to zero; its place is checked against the table at compile time.
constexpr int kBootCounts = 2;
static_assert(kChannelTable[kBootCounts].Caption == "Boot Counts");

LimitState Classify(const Bounds& b, double value) {
  if (b.RedLow && value < *b.RedLow) {
    return LimitState::RedLow;
  }
  if (b.RedHigh && value > *b.RedHigh) {
    return LimitState::RedHigh;
  }
  if (b.YellowLow && value < *b.YellowLow) {
    return LimitState::YellowLow;
  }
  if (b.YellowHigh && value > *b.YellowHigh) {
    return LimitState::YellowHigh;
  }
  return LimitState::Nominal;
}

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

LimitState StateOf(const Bounds& bounds, double value) {
  return std::isnan(value) ? LimitState::Nominal : Classify(bounds, value);
}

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

LimitEvaluator::LimitEvaluator(LimitModel model) : model_(std::move(model)) {
  Effective base{};
  for (const ChannelLimit& limit : model_.Channels) {
    base[static_cast<std::size_t>(limit.Channel)] = &limit;
  }
  effective_.push_back(base);
  for (const LimitSet& set : model_.Sets) {
    Effective own = base;
    for (const ChannelLimit& limit : set.Channels) {
      own[static_cast<std::size_t>(limit.Channel)] = &limit;
    }
    effective_.push_back(own);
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
}

std::size_t LimitEvaluator::SetFor(const ChannelValues& values) const {
  for (std::size_t k = 0; k < model_.Sets.size(); ++k) {
    bool all = true;
    for (const Condition& condition : model_.Sets[k].When) {
      all = all && Holds(condition, AsDouble(values[static_cast<std::size_t>(condition.Channel)]));
    }
    if (all) {
      return k + 1;
    }
  }
  return 0;
}

std::string_view LimitEvaluator::SetName(std::size_t set) const {
  return set == 0 || set > model_.Sets.size() ? std::string_view(kDefaultSetName) : model_.Sets[set - 1].Name;
}

const Bounds* LimitEvaluator::BoundsOf(std::size_t set, int channel) const {
  if (set >= effective_.size() || channel < 0 || channel >= kChannelCount) {
    return nullptr;
  }
  const ChannelLimit* limit = effective_[set][static_cast<std::size_t>(channel)];
  return limit == nullptr ? nullptr : &limit->Limits;
}

void LimitEvaluator::Evaluate(std::int64_t record, std::string_view time, const ChannelValues& values,
                              std::vector<LimitEvent>& events) {
  CheckBounds(SetFor(values), record, time, values, events);
  CheckRules(record, time, values, events);
  for (std::size_t k = 0; k < values.size(); ++k) {
    previous_[k] = AsDouble(values[k]);
  }
  hasPrevious_ = true;
  lastRecord_ = record;
  silenceSaid_ = false;
}

void LimitEvaluator::CheckBounds(std::size_t set, std::int64_t record, std::string_view time,
                                 const ChannelValues& values, std::vector<LimitEvent>& events) {
  const Effective& limits = effective_[set];
  for (std::size_t k = 0; k < limits.size(); ++k) {
    ChannelState& state = states_[k];
    const ChannelLimit* limit = limits[k];
    if (limit == nullptr && state.Current == LimitState::Nominal) {
      continue;
    }
    const double value = AsDouble(values[k]);
    // A set without bounds for a channel leaves it nothing to be outside of.
    const LimitState now = limit == nullptr || std::isnan(value) ? LimitState::Nominal : Classify(limit->Limits, value);
    if (now == state.Current) {
      state.Pending = now;
      state.Held = 0;
      continue;
    }
    if (now != state.Pending) {
      state.Pending = now;
      state.Held = 0;
    }
    ++state.Held;
    if (limit != nullptr && state.Held < limit->Persistence) {
      continue;
    }
    LimitEvent event;
    event.Kind = now == LimitState::Nominal ? EventKind::Leave : EventKind::Enter;
    event.Time.assign(time);
    event.Record = record;
    event.Channel = static_cast<int>(k);
    event.State = now;
    event.From = state.Current;
    event.Value = value;
    if (limit != nullptr) {
      event.Bound = BoundOf(limit->Limits, now == LimitState::Nominal ? state.Current : now);
    }
    event.Set = set == 0 ? std::string(kDefaultSetName) : model_.Sets[set - 1].Name;
    events.push_back(std::move(event));
    state.Current = now;
    state.Held = 0;
  }
}

void LimitEvaluator::CheckRules(std::int64_t record, std::string_view time, const ChannelValues& values,
                                std::vector<LimitEvent>& events) {
  if (!hasPrevious_) {
    return;
  }
  const auto fire = [&](EventKind kind, int channel) {
    const auto k = static_cast<std::size_t>(channel);
    LimitEvent event;
    event.Kind = kind;
    event.Time.assign(time);
    event.Record = record;
    event.Channel = channel;
    event.Value = AsDouble(values[k]);
    event.Previous = previous_[k];
    events.push_back(std::move(event));
  };
  for (const int channel : counters_) {
    if (AsDouble(values[static_cast<std::size_t>(channel)]) < previous_[static_cast<std::size_t>(channel)]) {
      fire(EventKind::Reset, channel);
    }
  }
  if (model_.Rules.Reboot && AsDouble(values[kBootCounts]) > previous_[kBootCounts]) {
    fire(EventKind::Reboot, kBootCounts);
  }
  for (const int channel : model_.Rules.Changed) {
    if (AsDouble(values[static_cast<std::size_t>(channel)]) != previous_[static_cast<std::size_t>(channel)]) {
      fire(EventKind::Changed, channel);
    }
  }
}

std::optional<LimitEvent> LimitEvaluator::Silence(double silent, std::string_view now) {
  const std::optional<double> limit = model_.Rules.SilenceSeconds;
  if (!limit || silenceSaid_ || !(silent > *limit)) {
    return std::nullopt;
  }
  silenceSaid_ = true;
  LimitEvent event;
  event.Kind = EventKind::Silence;
  event.Time.assign(now);
  event.Record = lastRecord_;
  event.Value = silent;
  event.Bound = limit;
  return event;
}

}  // namespace kw::limits
