#pragma once
// The AX.25 address header a beacon opens with, right after the KISS
// command byte, declared once for the decoder that reads it and the
// simulator that writes it. By frame position (1 = command byte):
//
//    2..7   destination call sign, space-padded, each character shifted
//           left one bit
//    8      destination SSID octet: 0x60 | SSID << 1
//    9..14  source call sign, as the destination's
//   15      source SSID octet: 0x61 | SSID << 1 (the low bit ends the
//           address list)
//   16      control: 0x03, an unnumbered information frame
//   17      protocol identifier: 0xF0, no layer 3

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kw::ax25 {

inline constexpr int kDestinationCall = 2;
inline constexpr int kDestinationSsid = 8;
inline constexpr int kSourceCall = 9;
inline constexpr int kSourceSsid = 15;
inline constexpr int kControl = 16;
inline constexpr int kProtocol = 17;
inline constexpr int kHeaderEnd = 18;  // the first position after the header

inline constexpr std::size_t kCallLength = 6;
inline constexpr std::uint8_t kDestinationSsidBase = 0x60;
inline constexpr std::uint8_t kSourceSsidBase = 0x61;
inline constexpr std::uint8_t kUnnumberedInformation = 0x03;
inline constexpr std::uint8_t kNoLayer3 = 0xF0;
inline constexpr int kMaxSsid = 15;

struct Station {
  std::string_view Call;  // up to kCallLength printable ASCII characters
  int Ssid = 0;           // 0 to kMaxSsid
};

// Whether `station` can be written into a header.
bool Fits(const Station& station);

// Writes positions 2 to 17 of `frame` (index 0 is position 1, which is left
// alone). Both stations must fit.
void Encode(std::span<std::uint8_t> frame, const Station& destination, const Station& source);

// A header byte as the character it carries (the octet shifted right).
inline char Character(std::uint8_t octet) { return static_cast<char>(octet >> 1); }

}  // namespace kw::ax25
