/*
 * Cuts a HEX dump, fed in pieces of any size, into lines and hands each parsed line's KISS bytes
 * to the callback. A line not yet ended by its newline waits in partial_ across Feed calls, so
 * Finish is needed to read a last line that has no newline. Blank lines are passed over; lines
 * that do not parse or grow too long are counted and named in problems.
 */
#include "hex_dump_reader.h"

#include <string_view>
#include <utility>

#include "frame_text_format.h"

namespace kw {

HexDumpReader::HexDumpReader(KissBytes kiss, std::string name) : kiss_(std::move(kiss)), name_(std::move(name)) {}

void HexDumpReader::Feed(std::span<const std::uint8_t> data) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view piece = text.substr(0, end);
    // Once held text would pass kMaxLineLength, the line is dropped and its later pieces too, so
    // memory stays bounded; it counts as one bad line when its newline arrives.
    if (overlong_ || partial_.size() + piece.size() > kMaxLineLength) {
      overlong_ = true;
      partial_.clear();
    } else {
      partial_.append(piece);
    }
    if (end == std::string_view::npos) {
      break;  // held until its end arrives
    }
    if (overlong_) {
      ++lineNumber_;
      BadLine();
      overlong_ = false;
    } else {
      Line(partial_);
    }
    partial_.clear();
    text.remove_prefix(end + 1);
  }
}

void HexDumpReader::Finish() {
  if (overlong_) {
    ++lineNumber_;
    BadLine();
  } else if (!partial_.empty()) {
    Line(partial_);
  }
  partial_.clear();
  overlong_ = false;
}

void HexDumpReader::Line(std::string_view line) {
  ++lineNumber_;
  if (IsBlankLine(line)) {
    return;
  }
  if (!ParseHexDumpLine(line, bytes_)) {
    BadLine();
    return;
  }
  // bytes_ is reused for every line, so the callback must not keep the span past its return.
  kiss_(bytes_);
}

void HexDumpReader::BadLine() {
  ++badLines_;
  if (problems_.size() < kProblemsKept) {
    problems_.push_back(name_ + ":" + std::to_string(lineNumber_) + ": not a line of a HEX dump");
  }
}

}  // namespace kw
