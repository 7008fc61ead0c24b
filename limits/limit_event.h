#pragma once
// What the evaluator reports: a channel entering or leaving a state of its
// bounds, or a rule firing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kw::limits {

enum class LimitState : std::uint8_t { Nominal, YellowLow, YellowHigh, RedLow, RedHigh };

// "nominal", "yellow-low", "yellow-high", "red-low", "red-high".
std::string_view StateName(LimitState state);

enum class EventKind : std::uint8_t {
  Enter,    // into a yellow or red state (from nominal or another one)
  Leave,    // back to nominal
  Reset,    // a counter went backwards
  Reboot,   // the boot count went up
  Changed,  // a Boolean or status channel changed
  Silence,  // no beacon for longer than the limit while live
};

// "enter", "leave", "reset", "reboot", "changed", "silence".
std::string_view EventName(EventKind kind);

struct LimitEvent {
  EventKind Kind = EventKind::Enter;
  std::string Time;                        // the beacon's reception time (UTC now for silence); empty when unknown
  std::int64_t Record = 0;                 // the beacon's record number from 1; 0 when none
  int Channel = -1;                        // -1 for silence
  LimitState State = LimitState::Nominal;  // enter and leave: the state now
  LimitState From = LimitState::Nominal;   // enter and leave: the state before
  double Value = 0.0;                      // the channel's value; seconds without a beacon for silence
  std::optional<double> Previous;          // rules: the value of the beacon before
  std::optional<double> Bound;             // enter: the bound crossed; leave: the one re-crossed; silence: the limit
  std::string Set;                         // the limit set that applied; empty for rules
};

// Whether the event is an alarm: anything but a channel coming back.
inline bool IsAlarm(const LimitEvent& event) { return event.Kind != EventKind::Leave; }

}  // namespace kw::limits
