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
  // The bounds each channel has under one set (nullptr: none).
  using Effective = std::array<const ChannelLimit*, kChannelCount>;

  struct ChannelState {
    LimitState Current = LimitState::Nominal;
    LimitState Pending = LimitState::Nominal;
    int Held = 0;  // beacons Pending has held
  };

  void CheckBounds(std::size_t set, std::int64_t record, std::string_view time, const ChannelValues& values,
                   std::vector<LimitEvent>& events);
  void CheckRules(std::int64_t record, std::string_view time, const ChannelValues& values,
                  std::vector<LimitEvent>& events);

  LimitModel model_;
  std::vector<Effective> effective_;  // [0] the default, then one per set
  std::vector<int> counters_;         // channels the reset rule watches
  std::array<ChannelState, kChannelCount> states_{};
  std::array<double, kChannelCount> previous_{};
  bool hasPrevious_ = false;
  std::int64_t lastRecord_ = 0;
  bool silenceSaid_ = false;
};

}  // namespace kw::limits
