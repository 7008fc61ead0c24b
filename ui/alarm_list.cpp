/*
 * Merges limit events into one row per kind and channel. Take creates or updates rows, and a Leave
 * event only marks its channel's Enter row cleared. Acknowledge and AcknowledgeAll drop the rows
 * that Gone allows to go.
 */
#include "alarm_list.h"

#include <algorithm>

namespace kw::ui {

using limits::EventKind;

std::vector<Alarm>::iterator AlarmList::Find(EventKind kind, int channel) {
  return std::find_if(alarms_.begin(), alarms_.end(),
                      [&](const Alarm& alarm) { return alarm.Kind == kind && alarm.Channel == channel; });
}

bool AlarmList::Take(const limits::LimitEvent& event) {
  // A Leave with no matching Enter row, for example after Clear, is ignored; a Leave never raises
  // an alarm.
  if (event.Kind == EventKind::Leave) {
    const auto row = Find(EventKind::Enter, event.Channel);
    if (row != alarms_.end()) {
      row->Cleared = true;
      if (Gone(*row)) {
        alarms_.erase(row);
      }
    }
    return false;
  }
  auto row = Find(event.Kind, event.Channel);
  if (row == alarms_.end()) {
    Alarm fresh;
    fresh.Kind = event.Kind;
    fresh.Channel = event.Channel;
    fresh.First = event.Time;
    alarms_.push_back(std::move(fresh));
    row = std::prev(alarms_.end());
  }
  row->State = event.State;
  row->Value = event.Value;
  row->Bound = event.Bound;
  row->Set = event.Set;
  row->Last = event.Time;
  ++row->Count;
  // Anything new asks to be seen again, a worse state or the same one back.
  row->Acknowledged = false;
  // A rule's row is cleared at once, while a channel that enters a state stays uncleared until its
  // Leave.
  row->Cleared = event.Kind != EventKind::Enter;
  return true;
}

void AlarmList::Acknowledge(std::size_t row) {
  if (row >= alarms_.size()) {
    return;
  }
  alarms_[row].Acknowledged = true;
  if (Gone(alarms_[row])) {
    alarms_.erase(alarms_.begin() + static_cast<std::ptrdiff_t>(row));
  }
}

void AlarmList::AcknowledgeAll() {
  for (Alarm& alarm : alarms_) {
    alarm.Acknowledged = true;
  }
  std::erase_if(alarms_, Gone);
}

}  // namespace kw::ui
