#pragma once
// A beacon's header and text as the satellite sends them (the layout is
// drawn in core's beacon_decoder.h): AX.25 addresses, control and PID, then
// the 85 characters of text; the channel fields follow from position 104.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiss.h"

namespace kw::sim {

// A beacon as it travels, un-escaped; index 0 is frame position 1.
using BeaconFrame = std::array<std::uint8_t, kiss::BEACON_LENGTH>;

// Index of the first channel field (position 104): everything before it is
// the same in every beacon of a run.
inline constexpr std::size_t kChannelsOffset = 103;

// Short, printable and exactly 85 characters: nothing gets cut or padded.
inline constexpr std::string_view kDefaultBeaconText =
    "KITTIWAKE calling! Thanks to Saltmarsh Foundation, Larkmoor Optics & Tern Valley ARC.";

struct BeaconIdentity {
  std::string Destination = "CQ";  // up to 6 ASCII characters
  int DestinationSsid = 0;         // 0..15
  std::string Source = "KT1WK";
  int SourceSsid = 1;
  std::string Text = std::string(kDefaultBeaconText);  // up to 85 ASCII characters
};

// Header and text of a beacon, channel fields zero. Throws
// std::invalid_argument for call signs over 6 or texts over 85 characters,
// for non-ASCII characters, and for SSIDs outside 0..15.
BeaconFrame BeaconTemplate(const BeaconIdentity& identity);

}  // namespace kw::sim
