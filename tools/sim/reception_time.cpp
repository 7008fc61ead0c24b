#include "reception_time.h"

#include <stdexcept>

#include "kiss.h"

namespace kw::sim {
namespace {

using std::chrono::days;
using std::chrono::hh_mm_ss;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd";

void PutDigits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::optional<std::int64_t> ParseRxTime(std::string_view text) {
  if (text.size() != kPattern.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) {
      return std::nullopt;
    }
  }
  const auto number = [&](std::size_t at, std::size_t width) {
    unsigned n = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return n;
  };
  const year_month_day date{std::chrono::year(static_cast<int>(number(0, 4))), std::chrono::month(number(5, 2)),
                            std::chrono::day(number(8, 2))};
  const unsigned hour = number(11, 2);
  const unsigned minute = number(14, 2);
  const unsigned second = number(17, 2);
  if (date.year() < std::chrono::year(1970) || !date.ok() || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return SecondsAt(date) + hour * 3600 + minute * 60 + second;
}

void WriteRxTime(char* out, std::int64_t secondsSinceEpoch) {
  const auto time = std::chrono::sys_seconds(seconds(secondsSinceEpoch));
  const sys_days day = std::chrono::floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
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

std::string FormatRxTime(std::int64_t secondsSinceEpoch) {
  if (secondsSinceEpoch < kFirstRxTime || secondsSinceEpoch > kLastRxTime) {
    throw std::out_of_range("reception time outside years 1970..9999");
  }
  std::string text(kiss::RX_TIME_LENGTH, ' ');
  WriteRxTime(text.data(), secondsSinceEpoch);
  return text;
}

}  // namespace kw::sim
