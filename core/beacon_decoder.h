#pragma once
// Turning one 205-byte beacon into engineering values.
//
// Beacon layout by frame position (1 = KISS command byte), multi-byte values
// unsigned and little-endian:
//
//    1       command byte (anything but the time-stamp marker)
//    2..17   AX.25 address header (ax25_header.h); the control and
//            protocol identifier bytes are not read
//   18..102  beacon text, 85 bytes
//  103       not read
//  104..166  channels 0 to 31
//  167..187  not read
//  188..205  channels 32 to 41
//
// Each channel's field (position, width) is in the channel table.

#include <cstdint>
#include <string>
#include <string_view>

#include "frame_buffer.h"
#include "telemetry_record.h"

namespace kw {

inline constexpr int kBeaconTextFirst = 18;
inline constexpr int kBeaconTextLength = 85;

// All 42 channels of the beacon in `frame`, each of the kind the channel
// table gives. Every channel is written.
void DecodeChannels(const FrameBuffer& frame, ChannelValues& values);

// "SOURCE-s -> DEST  ": source call sign, "-", source SSID character, " -> ",
// destination call sign, each character the octet shifted right one bit.
// Written into `out` (which is overwritten) to spare an allocation per beacon.
void FormatAddressLine(const FrameBuffer& frame, std::string& out);

std::string_view BeaconTextOf(const FrameBuffer& frame);

// The beacon text list line of record `number`: at least two digits, " | ",
// the text.
std::string BeaconTextLine(std::int64_t number, std::string_view beaconText);

}  // namespace kw
