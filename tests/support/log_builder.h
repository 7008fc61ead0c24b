/*
 * Helpers that build KISS log bytes for tests. A frame's raw bytes come from TimestampFrame or
 * from BeaconBuilder, which sets a beacon byte by byte. They are then escaped or framed with the
 * kiss helpers and joined into a log with Concat. BeaconBuilder converts to const Bytes&, so it
 * can be passed straight to Framed.
 */
#pragma once
// Building KISS logs byte by byte for tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kiss.h"
#include "kiss_escape.h"

namespace kw::test {

using Bytes = std::vector<std::uint8_t>;

// Escapes only, with no FEND on either side.
inline Bytes Escape(const Bytes& frame) {
  Bytes out;
  kiss::AppendEscaped(out, frame);
  return out;
}

// FEND, the escaped frame, FEND.
inline Bytes Framed(const Bytes& frame) {
  Bytes out;
  kiss::AppendFramed(out, frame);
  return out;
}

inline Bytes TimestampFrame(std::string_view text) {
  Bytes frame;
  frame.reserve(text.size() + 1);
  // The command byte comes first, then the text's bytes with no terminator.
  frame.push_back(kiss::CMD_TIMESTAMP);
  frame.insert(frame.end(), text.begin(), text.end());
  return frame;
}

// A 205-byte beacon, built by frame position (1 = command byte).
class BeaconBuilder {
 public:
  // Starts from BEACON_LENGTH zero bytes with a default destination, source and text, so a test
  // sets only the bytes it checks.
  BeaconBuilder() : bytes_(kiss::BEACON_LENGTH, 0) {
    Call(2, "CQ", 0x60);
    Call(9, "KT1WK", 0x63);
    Text("KITTIWAKE test beacon");
  }

  BeaconBuilder& Byte(int position, std::uint8_t value) {
    // Positions count from 1, so position p is index p-1; .at throws std::out_of_range for a
    // position outside the beacon.
    bytes_.at(static_cast<std::size_t>(position - 1)) = value;
    return *this;
  }
  BeaconBuilder& U16(int position, unsigned value) {
    // Low byte first: U16(106, 0x0102) puts 0x02 at 106 and 0x01 at 107.
    Byte(position, static_cast<std::uint8_t>(value & 0xFF));
    return Byte(position + 1, static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  BeaconBuilder& U32(int position, std::uint32_t value) {
    U16(position, value & 0xFFFF);
    return U16(position + 2, value >> 16);
  }
  // Call sign shifted left one bit and padded with spaces, then the SSID octet.
  BeaconBuilder& Call(int position, std::string_view call, std::uint8_t ssidOctet) {
    for (int i = 0; i < 6; ++i) {
      // Calls longer than six characters are cut; each character is shifted, so 'C' (0x43) becomes
      // 0x86.
      const char c = i < static_cast<int>(call.size()) ? call[static_cast<std::size_t>(i)] : ' ';
      Byte(position + i, static_cast<std::uint8_t>(static_cast<unsigned>(c) << 1));
    }
    return Byte(position + 6, ssidOctet);
  }
  BeaconBuilder& Text(std::string_view text) {
    // Fills positions 18 to 102: longer text is cut at 85 characters, shorter text is padded with
    // spaces.
    for (int i = 0; i < 85; ++i) {
      Byte(18 + i,
           static_cast<std::uint8_t>(i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' '));
    }
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }
  operator const Bytes&() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

inline std::string AsText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace kw::test
