#pragma once
// Applies a limits model to beacons in the order they were received: picks
// the limit set, moves each channel between its states once the new state
// has held for the channel's persistence, and fires the rules that compare
// a beacon with the one before. One evaluator per stream of beacons (a
// batch of logs, a live session); every front end uses this one.
//
//   LimitEvaluator evaluator(model);
//   std::vector<LimitEvent> events;
//   evaluator.Evaluate(record, rxTime, values, events);   // per beacon
//   evaluator.Silence(secondsSinceLastBeacon, now)         // live, now and then

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "limit_event.h"
#include "limit_model.h"
#include "telemetry_record.h"

namespace kw::limits {

// The state `value` is in under `bounds` alone: red beats yellow, a bound
// itself is inside, NaN is nominal. Persistence is the evaluator's business.
LimitState StateOf(const Bounds& bounds, double value);

class LimitEvaluator {
 public:
  explicit LimitEvaluator(LimitModel model);
  // Its tables point into its own model.
  LimitEvaluator(const LimitEvaluator&) = delete;
  LimitEvaluator& operator=(const LimitEvaluator&) = delete;
  ~LimitEvaluator() = default;

  // Checks one beacon (`record` counted from 1, `time` its reception time,
  // empty when unknown) and appends what changed to `events`.
  void Evaluate(std::int64_t record, std::string_view time, const ChannelValues& values,
                std::vector<LimitEvent>& events);

  // Whether `silent` seconds without a beacon break the silence rule, once
  // per silence: the next beacon arms it again. `now` is the time to report.
  std::optional<LimitEvent> Silence(double silent, std::string_view now);

  const LimitModel& Model() const { return model_; }

  // What applies to one beacon on its own, without moving the evaluator:
  // the set its values choose (0 the default, k the model's Sets[k - 1]),
  // that set's name, and a channel's bounds under it (null: none). A view
  // of one record shows its state with these and StateOf.
  std::size_t SetFor(const ChannelValues& values) const;
  std::string_view SetName(std::size_t set) const;
  const Bounds* BoundsOf(std::size_t set, int channel) const;

 private:
  // A channel's bounds under one set, the missing ones as infinities, so
  // that placing a value is four comparisons.
  struct Flat {
    double RedLow;
    double YellowLow;
    double YellowHigh;
    double RedHigh;
    int Persistence;
    const ChannelLimit* Limit;  // nullptr: no bounds under this set
  };

  struct ChannelState {
    LimitState Current = LimitState::Nominal;
    LimitState Pending = LimitState::Nominal;
    int Held = 0;  // beacons Pending has held
  };

  // The first set whose conditions hold on `valueOf(channel)`, else 0.
  template <typename ValueOf>
  std::size_t FirstSetWhere(ValueOf valueOf) const;
  std::size_t SetFor() const;
  void CheckBounds(std::size_t set, std::int64_t record, std::string_view time, std::vector<LimitEvent>& events);
  void CheckRules(std::int64_t record, std::string_view time, std::vector<LimitEvent>& events);

  LimitModel model_;
  // Only these channels are looked at per beacon: a quiet check of a few
  // channels must cost little beside decoding all of them.
  std::vector<std::size_t> bounded_;     // channels with bounds in some set
  std::vector<std::size_t> used_;        // every channel a bound, a condition or a rule reads
  std::vector<std::vector<Flat>> flat_;  // [0] the default, then one per set; by bounded_
  std::vector<int> counters_;            // channels the reset rule watches
  std::array<ChannelState, kChannelCount> states_{};
  // This beacon's values and the one before's, turned over per beacon
  // instead of copied; only the channels in used_ are kept.
  std::array<std::array<double, kChannelCount>, 2> kept_{};
  std::size_t now_ = 0;  // kept_[now_] is this beacon's, the other the one before's
  bool hasPrevious_ = false;
  std::int64_t lastRecord_ = 0;
  bool silenceSaid_ = false;
};

}  // namespace kw::limits
