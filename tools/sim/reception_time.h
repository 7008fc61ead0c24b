#pragma once
// Reception times: whole seconds since 1970-01-01 00:00:00 on the station's
// clock, written "YYYY-MM-DD hh:mm:ss" in the time-stamp frames.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kw::sim {

inline constexpr std::int64_t SecondsAt(std::chrono::year_month_day day) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::sys_days(day).time_since_epoch()).count();
}

// Four-digit years only: the first and last times a time-stamp can carry.
inline constexpr std::int64_t kFirstRxTime = 0;  // 1970-01-01 00:00:00
inline constexpr std::int64_t kLastRxTime = SecondsAt(std::chrono::year(10000) / std::chrono::January / 1) - 1;

inline constexpr std::int64_t kDefaultStart = SecondsAt(std::chrono::year(2024) / std::chrono::March / 1);

// Accepts exactly "YYYY-MM-DD hh:mm:ss" naming a real date and time between
// kFirstRxTime and kLastRxTime.
std::optional<std::int64_t> ParseRxTime(std::string_view text);

// The 19-character form; `seconds` must lie between kFirstRxTime and
// kLastRxTime (std::out_of_range otherwise).
std::string FormatRxTime(std::int64_t seconds);

// The same 19 characters written to `out`, for writers with a buffer of their
// own; `seconds` must lie in range.
void WriteRxTime(char* out, std::int64_t seconds);

}  // namespace kw::sim
