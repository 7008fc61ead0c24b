#include "rx_time.h"

#include <chrono>
#include <cstdio>

#include "kiss.h"

namespace kw {

std::optional<std::string> RxTimeFromMillis(std::uint64_t ms) {
  if (ms < kPlausibleFromMs || ms >= kPlausibleUntilMs) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const sys_seconds time{seconds{static_cast<std::int64_t>(ms / 1000)}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[32];  // room for any int the compiler cannot rule out
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return std::string(text, kRxTimeLength);
}

std::optional<std::string> BinaryTimeStamp(std::span<const std::uint8_t> frame) {
  if (frame.size() != kBinaryTimeStampLength || frame[0] != kiss::CMD_TIMESTAMP) {
    return std::nullopt;
  }
  std::uint64_t ms = 0;
  for (std::uint8_t byte : frame.subspan(1)) {
    ms = (ms << 8) | byte;
  }
  return RxTimeFromMillis(ms);
}

std::string EncodeBinaryTimeStamp(std::uint64_t ms) {
  std::string frame(kBinaryTimeStampLength, '\0');
  frame[0] = static_cast<char>(kiss::CMD_TIMESTAMP);
  for (std::size_t i = kBinaryTimeStampLength - 1; i >= 1; --i) {
    frame[i] = static_cast<char>(ms & 0xFF);
    ms >>= 8;
  }
  return frame;
}

bool LooksLikeRxTime(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace kw
