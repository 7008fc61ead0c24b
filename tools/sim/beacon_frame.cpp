#include "beacon_frame.h"

#include <cstring>
#include <stdexcept>

namespace kw::sim {
namespace {

constexpr std::size_t kCallSignLength = 6;
constexpr std::size_t kTextLength = 85;
constexpr std::size_t kTextOffset = 17;  // position 18

static_assert(kDefaultBeaconText.size() == kTextLength);

void CheckPrintable(std::string_view text, const char* what) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) {
      throw std::invalid_argument(std::string(what) + " must be printable ASCII");
    }
  }
}

void PutCallSign(BeaconFrame& frame, std::size_t at, std::string_view call, const char* what) {
  if (call.size() > kCallSignLength) {
    throw std::invalid_argument(std::string(what) + " call sign is longer than 6 characters");
  }
  CheckPrintable(call, what);
  for (std::size_t i = 0; i < kCallSignLength; ++i) {
    const char c = i < call.size() ? call[i] : ' ';
    frame[at + i] = static_cast<std::uint8_t>(static_cast<unsigned char>(c) << 1);
  }
}

std::uint8_t SsidOctet(int ssid, std::uint8_t base, const char* what) {
  if (ssid < 0 || ssid > 15) {
    throw std::invalid_argument(std::string(what) + " SSID must lie in 0..15");
  }
  return static_cast<std::uint8_t>(base | (ssid << 1));
}

}  // namespace

BeaconFrame BeaconTemplate(const BeaconIdentity& identity) {
  BeaconFrame frame{};
  frame[0] = 0x00;  // KISS data frame
  PutCallSign(frame, 1, identity.Destination, "destination");
  frame[7] = SsidOctet(identity.DestinationSsid, 0x60, "destination");
  PutCallSign(frame, 8, identity.Source, "source");
  // The low bit marks the last address of the header.
  frame[14] = SsidOctet(identity.SourceSsid, 0x61, "source");
  frame[15] = 0x03;  // control: UI frame
  frame[16] = 0xF0;  // PID: no layer 3
  if (identity.Text.size() > kTextLength) {
    throw std::invalid_argument("beacon text is longer than 85 characters");
  }
  CheckPrintable(identity.Text, "beacon text");
  std::memset(frame.data() + kTextOffset, ' ', kTextLength);
  std::memcpy(frame.data() + kTextOffset, identity.Text.data(), identity.Text.size());
  return frame;
}

}  // namespace kw::sim
