#pragma once
// The HEX dump that operators upload to the mission's web site: a line for
// every frame read, time-stamp frames excepted, nothing else.
//
// A line is "C0 ", each byte of the frame as it stands in the file (escape
// sequences kept) as two upper-case digits and a blank, then "C0":
//
//   frame bytes 00 DB DC 41   ->   "C0 00 DB DC 41 C0"
//   empty frame               ->   "C0 C0"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export_result.h"
#include "frame.h"
#include "raw_frame_store.h"
#include "text_output.h"

namespace kw {

inline constexpr std::string_view kHexLineStart = "C0 ";
inline constexpr std::string_view kHexLineEnd = "C0";

// Writes the text of `raw` as "XX " per byte to `out`, which must hold
// 3 * raw.size() characters; returns the end.
char* WriteHexBytes(char* out, std::span<const std::uint8_t> raw);

// The dump's rule, on the frame's first byte as it stands in the file: a
// time-stamp frame has no line. 0x09 cannot start an escape, so that byte is
// also the command byte.
bool GetsHexLine(std::span<const std::uint8_t> raw);

// Writes hex lines as frames arrive from a reader, so a log of any size and
// a frame of any length stream through; or from frames kept earlier.
class HexDumpWriter final : public FrameSink {
 public:
  explicit HexDumpWriter(TextOutput& out) : out_(out) {}

  void OnFrameBytes(std::span<const std::uint8_t> raw) override;
  void OnFrame(const Frame& frame) override;

  // The line of one whole frame.
  void WriteLine(std::span<const std::uint8_t> raw);
  // The lines of frames kept earlier, by the same rule as frames read.
  void WriteFrames(const RawFrameStore& frames);

 private:
  void AppendHex(std::span<const std::uint8_t> raw);

  TextOutput& out_;
  bool started_ = false;  // a piece of the current frame has arrived
  bool lined_ = false;    // and the frame gets a line
};

}  // namespace kw
