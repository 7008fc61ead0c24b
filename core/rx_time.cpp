#include "rx_time.h"

#include <chrono>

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
  // Within the plausible window every field has a fixed number of digits.
  std::string text = "0000-00-00 00:00:00";
  const auto put = [&text](std::size_t at, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(0, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  put(5, static_cast<unsigned>(date.month()), 2);
  put(8, static_cast<unsigned>(date.day()), 2);
  put(11, static_cast<unsigned>(clock.hours().count()), 2);
  put(14, static_cast<unsigned>(clock.minutes().count()), 2);
  put(17, static_cast<unsigned>(clock.seconds().count()), 2);
  return text;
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
