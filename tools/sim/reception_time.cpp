/*
 * Adapts the shared reception-time routines to plain second counts. Parsing rejects times before
 * kFirstRxTime, formatting throws outside the calendar range, and WriteRxTime passes any value
 * through without a check.
 */
#include "reception_time.h"

#include <stdexcept>

#include "rx_time.h"

namespace kw::sim {

std::optional<std::int64_t> ParseRxTime(std::string_view text) {
  const auto time = kw::ParseRxTime(text);
  if (!time || time->time_since_epoch().count() < kFirstRxTime) {
    return std::nullopt;
  }
  return time->time_since_epoch().count();
}

void WriteRxTime(char* out, std::int64_t secondsSinceEpoch) {
  kw::WriteRxTime(out, std::chrono::sys_seconds(std::chrono::seconds(secondsSinceEpoch)));
}

std::string FormatRxTime(std::int64_t secondsSinceEpoch) {
  if (secondsSinceEpoch < kFirstRxTime || secondsSinceEpoch > kLastRxTime) {
    throw std::out_of_range("reception time outside years 1970..9999");
  }
  return RxTimeText(std::chrono::sys_seconds(std::chrono::seconds(secondsSinceEpoch)));
}

}  // namespace kw::sim
