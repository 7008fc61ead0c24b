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
  text[10] = 'T';
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ",
                static_cast<int>(duration_cast<milliseconds>(when - second).count()));
  return text + fraction;
}

std::string UtcDate(Clock::time_point when) { return ReceptionTimeText(when).substr(0, 10); }

}  // namespace kw::live
