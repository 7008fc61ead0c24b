#include "frame_text_reader.h"

#include <algorithm>
#include <cstring>

#include "kiss.h"
#include "kiss_escape.h"

namespace kw {
namespace {

// The command byte of a data frame on the TNC's first port: what a KISS log
// holds in front of the same frame.
constexpr std::uint8_t kDataFrameCommand = 0x00;

}  // namespace

FrameTextReader::FrameTextReader(FrameRouter& router, std::string name) : router_(router), name_(std::move(name)) {}

void FrameTextReader::Feed(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (partial_.empty() && !overlong_) {
      lineStart_ = position_ + start;
    }
    if (piece.find(static_cast<char>(kiss::FEND)) != std::string_view::npos) {
      lineHasFend_ = true;
    }
    if (end == std::string_view::npos) {
      // Held until its end arrives, unless it is too long to be a frame line.
      if (!overlong_ && partial_.size() + piece.size() <= kMaxLineLength) {
        partial_.append(piece);
      } else {
        overlong_ = true;
        partial_.clear();
      }
      break;
    }
    if (overlong_ || partial_.size() + piece.size() > kMaxLineLength) {
      ++lineNumber_;
      BadLine();
      overlong_ = false;
      partial_.clear();
    } else if (partial_.empty()) {
      Line(piece, lineStart_);
    } else {
      partial_.append(piece);
      Line(partial_, lineStart_);
      partial_.clear();
    }
    start = end + 1;
  }
  position_ += data.size();
}

void FrameTextReader::Finish() {
  if (overlong_) {
    ++lineNumber_;
    BadLine();
  } else if (!partial_.empty()) {
    Line(partial_, lineStart_);
  }
  partial_.clear();
  overlong_ = false;
}

void FrameTextReader::Line(std::string_view line, std::uint64_t offset) {
  ++lineNumber_;
  if (IsBlankLine(line)) {
    return;
  }
  if (!ParseFrameLine(line, parsed_)) {
    BadLine();
    return;
  }
  lineHasFend_ = false;
  frame_.clear();
  frame_.push_back(kDataFrameCommand);
  frame_.insert(frame_.end(), parsed_.Frame.begin(), parsed_.Frame.end());
  raw_.clear();
  kiss::AppendEscaped(raw_, frame_);

  const std::size_t held = std::min<std::size_t>(frame_.size(), FrameBuffer::kCells);
  std::memcpy(cells_.MutableData(), frame_.data(), held);

  router_.SetRxTime(parsed_.RxTime);
  router_.FrameBytes(raw_);
  Frame frame;
  frame.Offset = offset;
  frame.Raw = std::span<const std::uint8_t>(raw_).first(std::min(raw_.size(), Frame::kHeldRaw));
  frame.RawLength = raw_.size();
  frame.Cells = &cells_;
  frame.Length = frame_.size();
  router_.Route(frame);
}

void FrameTextReader::BadLine() {
  ++badLines_;
  const bool kiss = lineHasFend_ || kissSaid_;
  lineHasFend_ = false;
  if (kiss) {
    // KISS frames after the lines (a station's software changed formats, or
    // two files were joined): each of their "lines" would be a problem of
    // its own and bury the one thing worth saying, which is said whatever
    // the count of problems so far.
    if (!kissSaid_) {
      kissSaid_ = true;
      problems_.push_back(name_ + ":" + std::to_string(lineNumber_) +
                          ": KISS frames from this line on are not read: the file turns from a frame export into a "
                          "KISS log here");
    }
    return;
  }
  if (problems_.size() < kProblemsKept) {
    problems_.push_back(name_ + ":" + std::to_string(lineNumber_) + ": not a frame line");
  }
}

}  // namespace kw
