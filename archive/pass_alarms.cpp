/*
 * Runs the beacons of the pass before and of the given pass through one limit evaluator, in time
 * order, and sorts the events it gives. Beacons before the pass's start only shape the evaluator's
 * state and the standing table. Only events from the pass itself reach Raised or Cleared. Each
 * channel's standing slot holds its last Enter and is emptied by a Leave, so Standing can hold an
 * event from the pass before.
 */
#include "pass_alarms.h"

#include <algorithm>
#include <array>
#include <optional>

#include "beacon_decoder.h"
#include "frame_buffer.h"
#include "limit_evaluator.h"

namespace kw::archive {

PassAlarms AlarmsOfPass(SqlConnection& db, const std::vector<Pass>& passes, std::size_t index,
                        const limits::LimitModel& model) {
  const Pass& pass = passes.at(index);
  // For the first pass there is no pass before, so the query starts at the pass's own start and
  // every beacon counts as in the pass.
  const std::string& from = index > 0 ? passes[index - 1].Start : pass.Start;
  limits::LimitEvaluator evaluator(model);
  PassAlarms alarms;
  std::array<std::optional<limits::LimitEvent>, kChannelCount> standing;
  // Values from the frame, as the decoder gives them to every other user of
  // limits, not from the stored columns' doubles.
  auto beacons = db.Prepare(
      "SELECT first_rx_time, frame FROM beacon WHERE first_rx_time >= ? AND first_rx_time <= ? "
      "ORDER BY first_rx_time, id");
  beacons->BindText(1, from);
  beacons->BindText(2, pass.End);
  FrameBuffer frame;
  ChannelValues values{};
  std::vector<limits::LimitEvent> events;
  std::int64_t record = 0;
  while (beacons->Next()) {
    const std::string time(beacons->Text(0));
    const auto bytes = beacons->Blob(1);
    std::copy(bytes.begin(), bytes.end(), frame.MutableData());
    DecodeChannels(frame, values);
    const bool inPass = time >= pass.Start;
    // Beacons before the pass all get record 0; the pass's own are numbered 1, 2, 3 in the query's
    // order.
    record = inPass ? record + 1 : 0;
    events.clear();
    evaluator.Evaluate(record, time, values, events);
    for (limits::LimitEvent& event : events) {
      if (event.Channel >= 0 && (event.Kind == limits::EventKind::Enter || event.Kind == limits::EventKind::Leave)) {
        auto& slot = standing[static_cast<std::size_t>(event.Channel)];
        slot = event.Kind == limits::EventKind::Enter ? std::optional(event) : std::nullopt;
      }
      if (!inPass) {
        continue;
      }
      (event.Kind == limits::EventKind::Leave ? alarms.Cleared : alarms.Raised).push_back(std::move(event));
    }
  }
  for (const auto& event : standing) {
    if (event) {
      alarms.Standing.push_back(*event);
    }
  }
  return alarms;
}

}  // namespace kw::archive
