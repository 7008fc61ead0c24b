#pragma once
// KISS framing as it appears in a ground station's log.
//
//   ... FEND | cmd | data ... | FEND | FEND | cmd | data ... | FEND ...
//
// FEND delimits frames. Inside a frame the two bytes that carry meaning to
// the framing are escaped, so a frame in the file is longer than the frame
// it carries:
//
//   data byte 0xC0 (FEND)  ->  FESC TFEND  (0xDB 0xDC)
//   data byte 0xDB (FESC)  ->  FESC TFESC  (0xDB 0xDD)
//
// The first byte of every frame is the KISS command byte. The ground station
// writes its own time-stamp frames (command byte 0x09, then the reception
// time as 19 characters "YYYY-MM-DD hh:mm:ss", see rx_time.h) ahead of the
// beacons they date.

#include <cstddef>
#include <cstdint>

namespace kw::kiss {

inline constexpr std::uint8_t FEND = 0xC0;   // frame end (and start)
inline constexpr std::uint8_t FESC = 0xDB;   // frame escape
inline constexpr std::uint8_t TFEND = 0xDC;  // transposed FEND, only after FESC
inline constexpr std::uint8_t TFESC = 0xDD;  // transposed FESC, only after FESC

// Command byte of the station's time-stamp frames.
inline constexpr std::uint8_t CMD_TIMESTAMP = 0x09;

// Length of a beacon after un-escaping, command byte included.
inline constexpr std::size_t BEACON_LENGTH = 205;

}  // namespace kw::kiss
