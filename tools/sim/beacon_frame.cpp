/*
 * Builds the part of a simulated beacon that stays the same across a run. It checks the identity's
 * call signs, SSIDs and text, writes the KISS data-frame byte and the AX.25 addresses through
 * ax25::Encode, then lays the text, padded with spaces, into its fixed span. Channel fields stay
 * zero for the codec to fill.
 */
#include "beacon_frame.h"

#include <cstring>
#include <stdexcept>

#include "ax25_header.h"
#include "beacon_decoder.h"

namespace kw::sim {
namespace {

constexpr std::size_t kTextLength = kBeaconTextLength;
// Frame index is position minus one, because index 0 holds position 1.
constexpr std::size_t kTextOffset = kBeaconTextFirst - 1;

static_assert(kDefaultBeaconText.size() == kTextLength);

void CheckPrintable(std::string_view text, const char* what) {
  for (const char c : text) {
    // Only 0x20 through 0x7E pass. Where char is signed, bytes from 0x80 up read as negative and
    // fail the first test.
    if (c < 0x20 || c > 0x7E) {
      throw std::invalid_argument(std::string(what) + " must be printable ASCII");
    }
  }
}

// The header's own rules, said in the words of the simulator's options.
ax25::Station Checked(std::string_view call, int ssid, const char* what) {
  if (call.size() > ax25::kCallLength) {
    throw std::invalid_argument(std::string(what) + " call sign is longer than 6 characters");
  }
  CheckPrintable(call, what);
  if (ssid < 0 || ssid > ax25::kMaxSsid) {
    throw std::invalid_argument(std::string(what) + " SSID must lie in 0..15");
  }
  return {call, ssid};
}

}  // namespace

BeaconFrame BeaconTemplate(const BeaconIdentity& identity) {
  BeaconFrame frame{};
  frame[0] = 0x00;  // KISS data frame
  const ax25::Station destination = Checked(identity.Destination, identity.DestinationSsid, "destination");
  const ax25::Station source = Checked(identity.Source, identity.SourceSsid, "source");
  ax25::Encode(frame, destination, source);
  if (identity.Text.size() > kTextLength) {
    throw std::invalid_argument("beacon text is longer than 85 characters");
  }
  CheckPrintable(identity.Text, "beacon text");
  // Spaces go down first and the text over them, so a two-character text leaves 83 trailing spaces
  // rather than zeros.
  std::memset(frame.data() + kTextOffset, ' ', kTextLength);
  std::memcpy(frame.data() + kTextOffset, identity.Text.data(), identity.Text.size());
  return frame;
}

}  // namespace kw::sim
