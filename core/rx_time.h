#pragma once
// Reception times. Everything the program shows, charts and exports carries
// the reception time as the 19-character text "YYYY-MM-DD HH:MM:SS" (UTC) that
// our stations write in their time-stamp frames. Other stations' software
// gives the time in other forms; they are turned into that text here, once.
//
// Binary time-stamp frame (9 bytes after un-escaping):
//
//   +------+----+----+----+----+----+----+----+----+
//   | 0x09 |  milliseconds since 1970-01-01 UTC    |
//   |      |  unsigned 64-bit, most significant 1st|
//   +------+----+----+----+----+----+----+----+----+

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kw {

inline constexpr std::size_t kRxTimeLength = 19;
// A reception time's characters, position by position: 'd' for a digit,
// anything else for itself.
inline constexpr std::string_view kRxTimeShape = "dddd-dd-dd dd:dd:dd";
static_assert(kRxTimeShape.size() == kRxTimeLength);
inline constexpr std::size_t kBinaryTimeStampLength = 9;  // command byte included

// A binary stamp is believed only inside this window; outside it the frame
// is more likely a text stamp that happens to be 9 bytes long.
inline constexpr std::uint64_t kPlausibleFromMs = 946684800000;    // 2000-01-01 00:00:00 UTC
inline constexpr std::uint64_t kPlausibleUntilMs = 4102444800000;  // 2100-01-01 00:00:00 UTC

// The 19 characters of `time` written to `out`, for writers that fill a
// buffer of their own; years 0 to 9999 only.
void WriteRxTime(char* out, std::chrono::sys_seconds time);
// "YYYY-MM-DD HH:MM:SS" of `time`; years 0 to 9999 only.
std::string RxTimeText(std::chrono::sys_seconds time);

// Exactly "YYYY-MM-DD HH:MM:SS" naming a real date and time of a four-digit
// year; nothing otherwise.
std::optional<std::chrono::sys_seconds> ParseRxTime(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" of `ms` milliseconds since the epoch, milliseconds
// dropped; nothing when the time lies outside the plausible window.
std::optional<std::string> RxTimeFromMillis(std::uint64_t ms);

// The reception time a binary time-stamp frame carries: `frame` is the whole
// un-escaped frame, command byte first. Nothing unless it is exactly 9 bytes
// long and its time is plausible.
std::optional<std::string> BinaryTimeStamp(std::span<const std::uint8_t> frame);

// The 9-byte frame for `ms` (the inverse of BinaryTimeStamp), for the
// simulator and the tests.
std::string EncodeBinaryTimeStamp(std::uint64_t ms);

// True for "YYYY-MM-DD HH:MM:SS" naming a real time inside the plausible
// window: a clock that may take over from the receiver's own. Empty text,
// garbage and a station clock that never was set are not.
bool IsPlausibleRxTime(std::string_view text);

// True for text of the form "YYYY-MM-DD HH:MM:SS" with digits where digits
// belong (the calendar itself is not checked: a station's clock text is
// passed on as it came).
bool LooksLikeRxTime(std::string_view text);

}  // namespace kw
