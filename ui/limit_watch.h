#pragma once
// The window's limits: the model loaded from a limits file, the one
// evaluator that follows the records on view in their order, and the
// alarms it raised. Without a loaded file it says nothing about any record,
// so that the window is as it was before limits existed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alarm_list.h"
#include "limit_evaluator.h"
#include "limit_model.h"
#include "telemetry_record.h"

namespace kw::ui {

class LimitWatch {
 public:
  bool Loaded() const { return model_.has_value(); }
  // The file the model came from, as the user named it.
  const std::string& File() const { return file_; }

  // `model` in place of the last one; the records are to be followed anew.
  void Load(limits::LimitModel model, std::string file);
  void Unload();

  // Another stream of beacons (an open, a reception, a range): the states
  // and the alarms start afresh.
  void Restart();
  // The next record of the stream; appends the alarms it raised to
  // `raised`, and returns how many records the stream has seen.
  std::int64_t Follow(const TelemetryRecord& record, std::vector<limits::LimitEvent>& raised);
  std::int64_t Followed() const { return followed_; }
  // While receiving: `silent` seconds since the last beacon, said at `now`
  // (UTC); the alarm when that breaks the silence rule, once per silence.
  std::optional<limits::LimitEvent> Silence(double silent, const std::string& now);
  // Whether the model has a silence rule to check.
  bool WatchesSilence() const { return model_ && model_->Rules.SilenceSeconds.has_value(); }

  // One record on its own, under the set its values choose: a channel's
  // state, and the bounds in force for it (null: none, or nothing loaded).
  limits::LimitState StateOf(const ChannelValues& values, int channel) const;
  const limits::Bounds* BoundsFor(const ChannelValues& values, int channel) const;
  // With no record to choose a set: the default bounds.
  const limits::Bounds* DefaultBounds(int channel) const;

  AlarmList& Alarms() { return alarms_; }
  const AlarmList& Alarms() const { return alarms_; }

 private:
  std::optional<limits::LimitModel> model_;
  std::optional<limits::LimitEvaluator> evaluator_;
  std::string file_;
  AlarmList alarms_;
  std::int64_t followed_ = 0;
};

}  // namespace kw::ui
