#pragma once
// Reading a frame export (see frame_text_format.h) into the same frames a
// KISS log gives: each line's frame gets the KISS command byte 0x00 in front
// and is escaped as a station would have written it, so sinks (the store,
// the hex dump, the archive) cannot tell it from the same frame read from a
// KISS log. The line's time is the reception time of its frame.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame_buffer.h"
#include "frame_router.h"
#include "frame_text_format.h"

namespace kw {

class FrameTextReader {
 public:
  // `name` is how lines are named in problems ("export.txt:17: ...").
  FrameTextReader(FrameRouter& router, std::string name);

  // The file's bytes in order, in pieces of any size.
  void Feed(std::span<const std::uint8_t> data);
  void Finish();

  // Lines that were no frame line: how many, and the first few as
  // "NAME:LINE: not a frame line". Where the file turns into a KISS log (a
  // line holds a FEND), that is said once instead of a line each.
  std::uint64_t BadLines() const { return badLines_; }
  const std::vector<std::string>& Problems() const { return problems_; }

  static constexpr std::size_t kProblemsKept = 20;
  // A line longer than this is no frame line (a 204-byte frame takes about
  // 450 characters); it is skipped without being held.
  static constexpr std::size_t kMaxLineLength = 64 * 1024;

 private:
  void Line(std::string_view line, std::uint64_t offset);
  void BadLine();

  FrameRouter& router_;
  std::string name_;
  std::string partial_;  // a line not yet ended by the last piece
  bool overlong_ = false;
  bool lineHasFend_ = false;  // the line being read holds a FEND
  bool kissSaid_ = false;
  std::uint64_t position_ = 0;   // offset of the next byte fed
  std::uint64_t lineStart_ = 0;  // offset of the line in `partial_`
  std::uint64_t lineNumber_ = 0;
  std::uint64_t badLines_ = 0;
  std::vector<std::string> problems_;
  FrameLine parsed_;
  FrameBuffer cells_;
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint8_t> raw_;
};

}  // namespace kw
