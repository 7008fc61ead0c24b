#include "channel_table.h"

#include <stdexcept>

namespace kw {
namespace {

using G = ChannelGroup;
using K = ValueKind;
using D = DisplayFormat;

}  // namespace

const std::array<ChannelInfo, kChannelCount> kChannelTable = {{
    {0, G::CDH, "Beacon Valid", "", K::Byte, D::Plain, 104},
    {1, G::CDH, "SW Vers ID", "", K::Byte, D::Plain, 105},
    {2, G::CDH, "Boot Counts", "", K::Int32, D::Plain, 106},
    {3, G::CDH, "Uptime", "s", K::UInt32, D::Plain, 108},
    {4, G::CDH, "Curr Time", "s", K::UInt32, D::Plain, 112},
    {5, G::CDH, "Free Mem", "", K::Int32, D::Plain, 116},
    {6, G::CDH, "Largest Mem", "", K::Int32, D::Plain, 118},
    {7, G::CDH, "Temp 0", "C", K::Double, D::Plain, 120},
    {8, G::CDH, "Temp 1", "C", K::Double, D::Plain, 122},
    {9, G::EPS, "Flash free", "", K::Int32, D::Plain, 124},
    {10, G::EPS, "Flash Status", "", K::Byte, D::Plain, 126},
    {11, G::EPS, "Batt Curr", "mA", K::Double, D::Fixed2, 127},
    {12, G::EPS, "Solar Volt", "V", K::Double, D::Fixed2, 129},
    {13, G::EPS, "Batt 1 Temp", "C", K::Double, D::Fixed2, 131},
    {14, G::EPS, "Batt 2 Temp", "C", K::Double, D::Fixed2, 133},
    {15, G::EPS, "Batt Volt", "mA", K::Double, D::Fixed2, 135},
    {16, G::EPS, "PCU Curr", "mA", K::Double, D::Fixed2, 137},
    {17, G::EPS, "PRU Temp", "C", K::Double, D::Fixed2, 139},
    {18, G::EPS, "5V meas", "V", K::Double, D::Fixed2, 141},
    {19, G::EPS, "3V3 meas", "V", K::Double, D::Fixed2, 143},
    {20, G::EPS, "Thres Batt Temp", "C", K::Double, D::Fixed2, 145},
    {21, G::EPS, "Thres Batt Shut", "V", K::Double, D::Fixed2, 147},
    {22, G::EPS, "Thres 1 Batt", "V", K::Double, D::Fixed2, 149},
    {23, G::EPS, "Thres 2 Batt", "V", K::Double, D::Fixed2, 151},
    {24, G::EPS, "Thres 3 Batt", "V", K::Double, D::Fixed2, 153},
    {25, G::EPS, "Thres 4 Batt", "V", K::Double, D::Fixed2, 155},
    {26, G::EPS, "PDU Status", "", K::Byte, D::Plain, 157},
    {27, G::EPS, "Temp disabled", "", K::Byte, D::Boolean, 158},
    {28, G::EPS, "Warn 1 Batt Volt", "V", K::Double, D::Fixed2, 159},
    {29, G::EPS, "Warn 2 Batt Volt", "V", K::Double, D::Fixed2, 161},
    {30, G::EPS, "Warn 3 Batt Volt", "V", K::Double, D::Fixed2, 163},
    {31, G::EPS, "Warn 4 Batt Volt", "V", K::Double, D::Fixed2, 165},
    {32, G::COM, "last RSSI", "dBm", K::Double, D::Fixed2, 188},
    {33, G::COM, "avg RSSI", "dBm", K::Int32, D::Plain, 189},
    {34, G::COM, "packets RX", "", K::Int32, D::Plain, 191},
    {35, G::COM, "packets RX OK", "", K::Int32, D::Plain, 193},
    {36, G::COM, "packets TX", "", K::Int32, D::Plain, 195},
    {37, G::COM, "last Freq Err", "", K::Double, D::Fixed2, 197},
    {38, G::COM, "COM Temp", "C", K::Double, D::Fixed2, 199},
    {39, G::COM, "PL Beacon Temp 1", "C", K::Double, D::Plain, 201},
    {40, G::COM, "PL Beacon Temp 2", "C", K::Double, D::Plain, 203},
    {41, G::COM, "PL Beacon Temp 3", "C", K::Double, D::Plain, 205},
}};

const ChannelInfo& Channel(int index) {
  if (index < 0 || index >= kChannelCount) {
    throw std::out_of_range("channel index out of range");
  }
  return kChannelTable[static_cast<std::size_t>(index)];
}

std::string_view GroupName(ChannelGroup group) {
  switch (group) {
    case ChannelGroup::CDH:
      return "CDH";
    case ChannelGroup::EPS:
      return "EPS";
    case ChannelGroup::COM:
      return "COM";
  }
  return {};
}

}  // namespace kw
