#include "utc_time.h"

#include <cstdio>

namespace kw::live {
namespace {

struct Civil {
  int Year;
  unsigned Month, Day, Hour, Minute, Second, Millisecond;
};

Civil Split(Clock::time_point when) {
  using namespace std::chrono;
  const auto ms = time_point_cast<milliseconds>(when);
  const sys_days day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> tod{ms - day};
  return {int(ymd.year()),
          unsigned(ymd.month()),
          unsigned(ymd.day()),
          static_cast<unsigned>(tod.hours().count()),
          static_cast<unsigned>(tod.minutes().count()),
          static_cast<unsigned>(tod.seconds().count()),
          static_cast<unsigned>(tod.subseconds().count())};
}

}  // namespace

std::string ReceptionTimeText(Clock::time_point when) {
  const Civil c = Split(when);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
  return text;
}

std::string Iso8601Utc(Clock::time_point when) {
  const Civil c = Split(when);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                c.Second, c.Millisecond);
  return text;
}

std::string UtcDate(Clock::time_point when) { return ReceptionTimeText(when).substr(0, 10); }

}  // namespace kw::live
