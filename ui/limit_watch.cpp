/*
 * Holds the loaded limits model and builds an evaluator from it on each Restart. The evaluator is
 * fed records one at a time by Follow, and only alarms that the alarm list accepts are reported.
 * Without a model, Follow still counts records, and every query answers null or Nominal.
 */
#include "limit_watch.h"

#include <utility>

namespace kw::ui {

void LimitWatch::Load(limits::LimitModel model, std::string file) {
  model_ = std::move(model);
  file_ = std::move(file);
  // Restart rebuilds the evaluator from the newly stored model, so the new model takes effect only
  // after model_ has been assigned above.
  Restart();
}

void LimitWatch::Unload() {
  model_.reset();
  evaluator_.reset();
  file_.clear();
  alarms_.Clear();
  followed_ = 0;
}

void LimitWatch::Restart() {
  alarms_.Clear();
  followed_ = 0;
  if (model_) {
    evaluator_.emplace(*model_);
  }
}

std::int64_t LimitWatch::Follow(const TelemetryRecord& record, std::vector<limits::LimitEvent>& raised) {
  // The count rises even with nothing loaded, so Followed() stays the number of records seen if a
  // file is loaded later in the stream.
  ++followed_;
  if (!evaluator_) {
    return followed_;
  }
  std::vector<limits::LimitEvent> events;
  // The evaluator receives the 1-based position of this record in the stream, e.g. 1 for the first
  // record after a Restart.
  evaluator_->Evaluate(followed_, record.RxTime, record.Values, events);
  for (limits::LimitEvent& event : events) {
    // An event goes to `raised` only when alarms_.Take accepts it; the others are dropped here.
    if (alarms_.Take(event)) {
      raised.push_back(std::move(event));
    }
  }
  return followed_;
}

std::optional<limits::LimitEvent> LimitWatch::Silence(double silent, const std::string& now) {
  if (!evaluator_) {
    return std::nullopt;
  }
  std::optional<limits::LimitEvent> event = evaluator_->Silence(silent, now);
  if (event) {
    // The event is returned whatever Take answers, unlike in Follow.
    alarms_.Take(*event);
  }
  return event;
}

const limits::Bounds* LimitWatch::BoundsFor(const ChannelValues& values, int channel) const {
  // The record's own values pick which bound set applies; DefaultBounds uses set 0 instead.
  return evaluator_ ? evaluator_->BoundsOf(evaluator_->SetFor(values), channel) : nullptr;
}

const limits::Bounds* LimitWatch::DefaultBounds(int channel) const {
  return evaluator_ ? evaluator_->BoundsOf(0, channel) : nullptr;
}

limits::LimitState LimitWatch::StateOf(const ChannelValues& values, int channel) const {
  const limits::Bounds* bounds = BoundsFor(values, channel);
  return bounds == nullptr ? limits::LimitState::Nominal
                           : limits::StateOf(*bounds, AsDouble(values[static_cast<std::size_t>(channel)]));
}

}  // namespace kw::ui
