#pragma once
// Reading a HEX dump back (frame_text_format.h): each line is the KISS bytes
// of one frame in hexadecimal, FENDs included, so the lines joined are the
// KISS stream the dump was made from, less its time-stamp frames. The bytes
// go to the KISS reader as a log's would; the frames are undated.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kw {

class HexDumpReader {
 public:
  using KissBytes = std::function<void(std::span<const std::uint8_t>)>;

  // `name` is how lines are named in problems ("pass.hex:17: ...").
  HexDumpReader(KissBytes kiss, std::string name);

  // The file's bytes in order, in pieces of any size.
  void Feed(std::span<const std::uint8_t> data);
  void Finish();

  // Lines that were not lines of a dump: how many, and the first few as
  // "NAME:LINE: not a line of a HEX dump".
  std::uint64_t BadLines() const { return badLines_; }
  const std::vector<std::string>& Problems() const { return problems_; }

  static constexpr std::size_t kProblemsKept = 20;
  // Three characters a byte: a frame of a few hundred KiB. A longer line is
  // skipped without being held.
  static constexpr std::size_t kMaxLineLength = 4 * 1024 * 1024;

 private:
  void Line(std::string_view line);
  void BadLine();

  KissBytes kiss_;
  std::string name_;
  std::string partial_;  // a line not yet ended by the last piece
  bool overlong_ = false;
  std::uint64_t lineNumber_ = 0;
  std::uint64_t badLines_ = 0;
  std::vector<std::string> problems_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kw
