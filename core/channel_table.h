#pragma once
// The 42 telemetry channels of the beacon: the one table that the decoder,
// the record view, the chart and the exports all read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel_value.h"

namespace kw {

inline constexpr int kChannelCount = 42;

enum class ChannelGroup : std::uint8_t {
  CDH = 0,  // command and data handling
  EPS = 1,  // electrical power
  COM = 2,  // communications
};

enum class DisplayFormat : std::uint8_t {
  Plain = 0,    // ordinary decimal text
  Fixed2 = 1,   // "0.00"
  Boolean = 2,  // the locale's words for true and false
};

struct ChannelInfo {
  int index;
  ChannelGroup group;
  std::string_view caption;
  std::string_view unit;  // empty when the channel has none
  ValueKind kind;
  DisplayFormat display;
  int firstPosition;  // frame position of the raw value's low byte (1 = command byte)
};

// Captions and units are the texts operators know from the mission's own
// documents, capitals and oddities included ("Batt Volt" in mA, "avg RSSI"
// in dBm although it is a raw count): they are shown exactly as written.
extern const std::array<ChannelInfo, kChannelCount> kChannelTable;

const ChannelInfo& Channel(int index);
std::string_view GroupName(ChannelGroup group);

}  // namespace kw
