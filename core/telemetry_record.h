#pragma once

#include <array>
#include <string>

#include "channel_table.h"
#include "channel_value.h"

namespace kw {

using ChannelValues = std::array<ChannelValue, kChannelCount>;

// One decoded beacon.
struct TelemetryRecord {
  ChannelValues Values{};  // element k holds channel k
  std::string RxTime;      // reception time of the last time-stamp frame before the beacon
  std::string BeaconText;  // the beacon's 85 text bytes, one char per byte
};

}  // namespace kw
