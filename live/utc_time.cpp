/*
 * Writes moments of reception in the two forms utc_time.h describes and reads the ISO form back.
 * Both forms start from RxTimeText of the moment floored to a whole second, so the fraction is cut
 * off, never rounded.
 */
#include "utc_time.h"

#include <cstdio>

#include "rx_time.h"

namespace kw::live {

std::string ReceptionTimeText(Clock::time_point when) {
  return RxTimeText(std::chrono::floor<std::chrono::seconds>(when));
}

std::string Iso8601Utc(Clock::time_point when) {
  using namespace std::chrono;
  const auto second = floor<seconds>(when);
  std::string text = RxTimeText(second);
  // Index 10 is the space between date and time; 02:23:52.123 becomes "...T02:23:52" followed by
  // ".123Z".
  text[10] = 'T';
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ",
                static_cast<int>(duration_cast<milliseconds>(when - second).count()));
  return text + fraction;
}

std::optional<std::string> RxTimeFromIso8601(std::string_view text) {
  if (text.size() < kRxTimeLength || (text[10] != 'T' && text[10] != 't')) {
    return std::nullopt;
  }
  std::string rxTime(text.substr(0, kRxTimeLength));
  rxTime[10] = ' ';
  if (!ParseRxTime(rxTime)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(kRxTimeLength);
  // A fraction needs at least one digit after the dot, but any number of digits is accepted and
  // then dropped.
  if (!rest.empty() && rest.front() == '.') {
    std::size_t digits = 1;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      ++digits;
    }
    if (digits == 1) {
      return std::nullopt;
    }
    rest.remove_prefix(digits);
  }
  if (rest != "Z" && rest != "z" && rest != "+00:00") {
    return std::nullopt;
  }
  return rxTime;
}

std::string UtcDate(Clock::time_point when) { return ReceptionTimeText(when).substr(0, 10); }

}  // namespace kw::live
