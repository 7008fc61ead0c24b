/*
 * Converts reception times between sys_seconds, the fixed 19-character text and the 9-byte binary
 * stamp frame. Text is written digit by digit into a caller's buffer, and parsing checks the shape
 * before the calendar. Binary stamps and the plausibility check both pass through the millisecond
 * window before a time is accepted.
 */
#include "rx_time.h"

#include <chrono>

#include "kiss.h"

namespace kw {

namespace {

// Writes exactly `width` digits right to left, zero-padded; higher digits are dropped, so 12345 at
// width 4 gives "2345".
void PutDigits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

void WriteRxTime(char* out, std::chrono::sys_seconds time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  // The time since midnight, e.g. hours 13, minutes 5, seconds 9, written "13:05:09".
  const hh_mm_ss clock{time - day};
  PutDigits(out, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  out[4] = '-';
  PutDigits(out + 5, static_cast<unsigned>(date.month()), 2);
  out[7] = '-';
  PutDigits(out + 8, static_cast<unsigned>(date.day()), 2);
  out[10] = ' ';
  PutDigits(out + 11, static_cast<unsigned>(clock.hours().count()), 2);
  out[13] = ':';
  PutDigits(out + 14, static_cast<unsigned>(clock.minutes().count()), 2);
  out[16] = ':';
  PutDigits(out + 17, static_cast<unsigned>(clock.seconds().count()), 2);
}

std::string RxTimeText(std::chrono::sys_seconds time) {
  std::string text(kRxTimeLength, ' ');
  WriteRxTime(text.data(), time);
  return text;
}

std::optional<std::chrono::sys_seconds> ParseRxTime(std::string_view text) {
  if (!LooksLikeRxTime(text)) {
    return std::nullopt;
  }
  // LooksLikeRxTime has already checked that these positions hold digits.
  const auto number = [&](std::size_t at, std::size_t width) {
    unsigned n = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return n;
  };
  using namespace std::chrono;
  const year_month_day date{year(static_cast<int>(number(0, 4))), month(number(5, 2)), day(number(8, 2))};
  const unsigned hour = number(11, 2);
  const unsigned minute = number(14, 2);
  const unsigned second = number(17, 2);
  // year_month_day::ok rejects a date such as February 30; the clock fields are checked by hand,
  // so "23:59:60" is refused.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

std::optional<std::string> RxTimeFromMillis(std::uint64_t ms) {
  if (ms < kPlausibleFromMs || ms >= kPlausibleUntilMs) {
    return std::nullopt;
  }
  // Milliseconds are truncated: 946684800999 gives "2000-01-01 00:00:00".
  return RxTimeText(std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(ms / 1000))));
}

std::optional<std::string> BinaryTimeStamp(std::span<const std::uint8_t> frame) {
  if (frame.size() != kBinaryTimeStampLength || frame[0] != kiss::CMD_TIMESTAMP) {
    return std::nullopt;
  }
  std::uint64_t ms = 0;
  // The eight bytes after the command byte are read most significant first, each shifting the
  // earlier ones up a byte.
  for (std::uint8_t byte : frame.subspan(1)) {
    ms = (ms << 8) | byte;
  }
  return RxTimeFromMillis(ms);
}

std::string EncodeBinaryTimeStamp(std::uint64_t ms) {
  std::string frame(kBinaryTimeStampLength, '\0');
  frame[0] = static_cast<char>(kiss::CMD_TIMESTAMP);
  // Fills bytes 8 down to 1 from the low end of ms; the loop stops before the command byte at
  // index 0.
  for (std::size_t i = kBinaryTimeStampLength - 1; i >= 1; --i) {
    frame[i] = static_cast<char>(ms & 0xFF);
    ms >>= 8;
  }
  return frame;
}

bool IsPlausibleRxTime(std::string_view text) {
  const auto time = ParseRxTime(text);
  if (!time) {
    return false;
  }
  // A time before 1970 gives a negative count, refused before the unsigned comparison.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
  return ms >= 0 && static_cast<std::uint64_t>(ms) >= kPlausibleFromMs &&
         static_cast<std::uint64_t>(ms) < kPlausibleUntilMs;
}

bool LooksLikeRxTime(std::string_view text) {
  if (text.size() != kRxTimeShape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kRxTimeShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kRxTimeShape[i] == 'd' ? !digit : text[i] != kRxTimeShape[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace kw
