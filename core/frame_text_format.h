#pragma once
// Frames as other ground-station software writes them: text files with one
// frame per line, "|"-separated, the frame as hexadecimal digits (either
// case, blanks allowed) and the reception time in UTC.
//
//   telemetry database, older export:  2026-03-01 12:00:05|8286A8...
//   telemetry database, newer export:  2026-03-01 12:00:05|8286A8...|<field>|<field>
//   telemetry forwarder hex log:       2026-03-01 12:00:05.123|<field>|8286A8...
//
// The frame is the AX.25 frame as it went over the air: a KISS log carries
// the same bytes behind the KISS command byte 0x00, so a 204-byte frame here
// is a beacon.
//
// Which format a file has is told by its content, never by its name: a frame
// export has lines that look like the above among its first ones; a KISS log
// has none and is binary.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

struct FrameLine {
  std::string RxTime;               // "YYYY-MM-DD HH:MM:SS", milliseconds dropped
  std::vector<std::uint8_t> Frame;  // without a KISS command byte
};

// Parses one line (without its line end; a trailing CR is allowed) into
// `out`, reusing its storage. False when the line is no frame line; `out`
// is then unspecified.
bool ParseFrameLine(std::string_view line, FrameLine& out);

// A line of nothing but blanks carries nothing and is no error.
bool IsBlankLine(std::string_view line);

// Parses one line of a HEX dump ("C0 00 82 ... C0", a trailing CR allowed)
// into the KISS bytes it stands for, FENDs included, reusing `out`'s
// storage. False when the line is no such line; `out` is then unspecified.
bool ParseHexDumpLine(std::string_view line, std::vector<std::uint8_t>& out);

// Whether `bytes` begin, after any line ends and blanks, with a frame line:
// a frame export where KISS frames were expected.
bool StartsWithFrameLine(std::span<const std::uint8_t> bytes);

enum class LogFormat : std::uint8_t {
  Kiss = 0,       // KISS frames (and any binary file without frame lines)
  FrameText = 1,  // a frame export, one frame per line, whatever else it holds
  Neither = 2,    // text, but not one of its first lines is a frame
  HexDump = 3,    // a HEX dump as kittiwake-decode --hex writes it: a KISS stream in hexadecimal
};

// How much of a file's start DetectLogFormat wants to see.
inline constexpr std::size_t kFormatProbeBytes = 64 * 1024;

// The format of a file from its first bytes (`head`, at most
// kFormatProbeBytes; the whole file if it is shorter). An empty file is a
// KISS log without frames, as it always was.
LogFormat DetectLogFormat(std::span<const std::uint8_t> head);

}  // namespace kw
