/*
 * Writes the AX.25 address header of a beacon into a frame and checks whether a station can go
 * into it. Each call sign character is shifted left one bit: "AB1" becomes 0x82 0x84 0x62, padded
 * with spaces as 0x40.
 */
#include "ax25_header.h"

namespace kw::ax25 {
namespace {

// `position` is a 1-based frame position, stored at index position - 1. Calls shorter than
// kCallLength are padded with spaces.
void PutCall(std::span<std::uint8_t> frame, int position, std::string_view call) {
  for (std::size_t i = 0; i < kCallLength; ++i) {
    const char c = i < call.size() ? call[i] : ' ';
    frame[static_cast<std::size_t>(position - 1) + i] = static_cast<std::uint8_t>(static_cast<unsigned char>(c) << 1);
  }
}

// SSID 5 on the destination base gives 0x60 | 0x0A = 0x6A.
std::uint8_t SsidOctet(int ssid, std::uint8_t base) { return static_cast<std::uint8_t>(base | (ssid << 1)); }

}  // namespace

bool Fits(const Station& station) {
  // Printable ASCII stays within 0x20 to 0x7E, so every character keeps all its bits after the
  // left shift.
  if (station.Call.size() > kCallLength || station.Ssid < 0 || station.Ssid > kMaxSsid) {
    return false;
  }
  for (const char c : station.Call) {
    if (c < 0x20 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

// Stations are not checked here; the caller runs Fits first.
void Encode(std::span<std::uint8_t> frame, const Station& destination, const Station& source) {
  PutCall(frame, kDestinationCall, destination.Call);
  frame[kDestinationSsid - 1] = SsidOctet(destination.Ssid, kDestinationSsidBase);
  PutCall(frame, kSourceCall, source.Call);
  frame[kSourceSsid - 1] = SsidOctet(source.Ssid, kSourceSsidBase);
  frame[kControl - 1] = kUnnumberedInformation;
  frame[kProtocol - 1] = kNoLayer3;
}

}  // namespace kw::ax25
