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

// Where a channel's raw value stands in the beacon: little-endian, unsigned
// (no channel is signed).
struct RawField {
  int Position;  // frame position of the low byte (1 = command byte)
  int Width;     // bytes: 1, 2 or 4
};

struct ChannelInfo {
  int Index;
  ChannelGroup Group;
  std::string_view Caption;
  std::string_view Unit;  // empty when the channel has none
  ValueKind Kind;         // of the decoded value
  DisplayFormat Display;
  RawField Field;
};

// Captions and units are the texts operators know from the mission's own
// documents, capitals and oddities included ("Batt Volt" in mA, "avg RSSI"
// in dBm although it is a raw count): they are shown exactly as written.
//
// Two fields are a byte where a 16-bit value might be expected: "last RSSI"
// is one byte, and "PL Beacon Temp 3" would have its high byte at position
// 206, one past the beacon, so only its low byte is sent.
inline constexpr std::array<ChannelInfo, kChannelCount> kChannelTable = [] {
  using G = ChannelGroup;
  using K = ValueKind;
  using D = DisplayFormat;
  return std::array<ChannelInfo, kChannelCount>{{
      {0, G::CDH, "Beacon Valid", "", K::Byte, D::Plain, {104, 1}},
      {1, G::CDH, "SW Vers ID", "", K::Byte, D::Plain, {105, 1}},
      {2, G::CDH, "Boot Counts", "", K::Int32, D::Plain, {106, 2}},
      {3, G::CDH, "Uptime", "s", K::UInt32, D::Plain, {108, 4}},
      {4, G::CDH, "Curr Time", "s", K::UInt32, D::Plain, {112, 4}},
      {5, G::CDH, "Free Mem", "", K::Int32, D::Plain, {116, 2}},
      {6, G::CDH, "Largest Mem", "", K::Int32, D::Plain, {118, 2}},
      {7, G::CDH, "Temp 0", "C", K::Double, D::Plain, {120, 2}},
      {8, G::CDH, "Temp 1", "C", K::Double, D::Plain, {122, 2}},
      {9, G::EPS, "Flash free", "", K::Int32, D::Plain, {124, 2}},
      {10, G::EPS, "Flash Status", "", K::Byte, D::Plain, {126, 1}},
      {11, G::EPS, "Batt Curr", "mA", K::Double, D::Fixed2, {127, 2}},
      {12, G::EPS, "Solar Volt", "V", K::Double, D::Fixed2, {129, 2}},
      {13, G::EPS, "Batt 1 Temp", "C", K::Double, D::Fixed2, {131, 2}},
      {14, G::EPS, "Batt 2 Temp", "C", K::Double, D::Fixed2, {133, 2}},
      {15, G::EPS, "Batt Volt", "mA", K::Double, D::Fixed2, {135, 2}},
      {16, G::EPS, "PCU Curr", "mA", K::Double, D::Fixed2, {137, 2}},
      {17, G::EPS, "PRU Temp", "C", K::Double, D::Fixed2, {139, 2}},
      {18, G::EPS, "5V meas", "V", K::Double, D::Fixed2, {141, 2}},
      {19, G::EPS, "3V3 meas", "V", K::Double, D::Fixed2, {143, 2}},
      {20, G::EPS, "Thres Batt Temp", "C", K::Double, D::Fixed2, {145, 2}},
      {21, G::EPS, "Thres Batt Shut", "V", K::Double, D::Fixed2, {147, 2}},
      {22, G::EPS, "Thres 1 Batt", "V", K::Double, D::Fixed2, {149, 2}},
      {23, G::EPS, "Thres 2 Batt", "V", K::Double, D::Fixed2, {151, 2}},
      {24, G::EPS, "Thres 3 Batt", "V", K::Double, D::Fixed2, {153, 2}},
      {25, G::EPS, "Thres 4 Batt", "V", K::Double, D::Fixed2, {155, 2}},
      {26, G::EPS, "PDU Status", "", K::Byte, D::Plain, {157, 1}},
      {27, G::EPS, "Temp disabled", "", K::Byte, D::Boolean, {158, 1}},
      {28, G::EPS, "Warn 1 Batt Volt", "V", K::Double, D::Fixed2, {159, 2}},
      {29, G::EPS, "Warn 2 Batt Volt", "V", K::Double, D::Fixed2, {161, 2}},
      {30, G::EPS, "Warn 3 Batt Volt", "V", K::Double, D::Fixed2, {163, 2}},
      {31, G::EPS, "Warn 4 Batt Volt", "V", K::Double, D::Fixed2, {165, 2}},
      {32, G::COM, "last RSSI", "dBm", K::Double, D::Fixed2, {188, 1}},
      {33, G::COM, "avg RSSI", "dBm", K::Int32, D::Plain, {189, 2}},
      {34, G::COM, "packets RX", "", K::Int32, D::Plain, {191, 2}},
      {35, G::COM, "packets RX OK", "", K::Int32, D::Plain, {193, 2}},
      {36, G::COM, "packets TX", "", K::Int32, D::Plain, {195, 2}},
      {37, G::COM, "last Freq Err", "", K::Double, D::Fixed2, {197, 2}},
      {38, G::COM, "COM Temp", "C", K::Double, D::Fixed2, {199, 2}},
      {39, G::COM, "PL Beacon Temp 1", "C", K::Double, D::Plain, {201, 2}},
      {40, G::COM, "PL Beacon Temp 2", "C", K::Double, D::Plain, {203, 2}},
      {41, G::COM, "PL Beacon Temp 3", "C", K::Double, D::Plain, {205, 1}},
  }};
}();

const ChannelInfo& Channel(int index);
std::string_view GroupName(ChannelGroup group);
// "plain", "fixed2", "boolean": how the record view shows a channel, as
// descriptions and the server name it.
std::string_view DisplayName(DisplayFormat display);

}  // namespace kw
