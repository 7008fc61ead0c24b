#pragma once
// The two ways a moment of reception is written: the 19 characters of a
// time-stamp frame and of the window ("2026-12-13 02:23:52", UTC), and the
// ISO 8601 form telemetry servers take ("2026-12-13T02:23:52.123Z").

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kw::live {

using Clock = std::chrono::system_clock;

std::string ReceptionTimeText(Clock::time_point when);
std::string Iso8601Utc(Clock::time_point when);
// The reception time text of an ISO 8601 UTC time as servers receive it:
// "2026-12-13T02:23:52", optionally a fraction of a second (dropped, as
// ReceptionTimeText drops it), then "Z" or "+00:00". Nothing for any other
// form or a date that does not exist.
std::optional<std::string> RxTimeFromIso8601(std::string_view text);
// "2026-12-13": the day a recording file is named after.
std::string UtcDate(Clock::time_point when);

}  // namespace kw::live
