#pragma once
// The alarms an operator has to see: the evaluator's events gathered into
// one row per channel (and per rule), kept until they are both over and
// acknowledged. A channel back inside its bounds leaves its row standing,
// marked cleared, until someone has seen it; an acknowledged row stays,
// greyed, while its channel is still out. A rule's alarm (a reboot, a
// counter reset, a change, a silence) is over when it fires, so once
// acknowledged it stays greyed as a record of what happened.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "limit_event.h"

namespace kw::ui {

struct Alarm {
  limits::EventKind Kind = limits::EventKind::Enter;       // Enter for a channel's bounds, else the rule
  int Channel = -1;                                        // -1 for silence
  limits::LimitState State = limits::LimitState::Nominal;  // the last state entered
  double Value = 0.0;                                      // at the last event
  std::optional<double> Bound;
  std::string Set;
  std::string First;  // reception time of the first event, the last one
  std::string Last;
  int Count = 0;  // times entered or fired
  bool Acknowledged = false;
  bool Cleared = false;  // a channel back inside its bounds; a rule's, at once
};

class AlarmList {
 public:
  // Takes one event; true when it raised an alarm (new, or again).
  bool Take(const limits::LimitEvent& event);
  // Acknowledges row `row` (ignored outside the list); a row that is over
  // leaves the list.
  void Acknowledge(std::size_t row);
  void AcknowledgeAll();
  void Clear() { alarms_.clear(); }

  const std::vector<Alarm>& Alarms() const { return alarms_; }

 private:
  std::vector<Alarm>::iterator Find(limits::EventKind kind, int channel);
  // Whether an acknowledged row may go: a channel's once it is cleared; a
  // rule's never, there is nothing to wait for.
  static bool Gone(const Alarm& alarm) {
    return alarm.Acknowledged && alarm.Cleared && alarm.Kind == limits::EventKind::Enter;
  }

  std::vector<Alarm> alarms_;
};

}  // namespace kw::ui
