#pragma once
// KISS escaping, both ways (the byte values are drawn in kiss.h). Writing a
// frame escapes FEND and FESC; reading un-escapes them in one pass from left
// to right, piece by piece, so a frame may arrive split anywhere.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "frame_buffer.h"
#include "kiss.h"

namespace kw::kiss {

// Writes `frame` with FEND and FESC escaped to `out`, which must have room
// for 2 * frame.size() bytes; returns the end. For writers that fill a
// buffer of their own.
std::uint8_t* WriteEscaped(std::uint8_t* out, std::span<const std::uint8_t> frame);
// Appends `frame` with FEND and FESC escaped (no FENDs around it).
void AppendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);
// FEND, the escaped frame, FEND; `out` needs room for 2 + 2 * frame.size()
// bytes. Returns the end.
std::uint8_t* WriteFramed(std::uint8_t* out, std::span<const std::uint8_t> frame);
// FEND, the escaped frame, FEND.
void AppendFramed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

// The station's time-stamp frame for `rxTime`: FEND, CMD_TIMESTAMP, the
// text escaped (a station's clock text is passed on as it came, so it may
// hold any byte), FEND. `out` needs room for 2 * (2 + rxTime.size()) bytes.
// Returns the end.
std::uint8_t* WriteTimestampFrame(std::uint8_t* out, std::string_view rxTime);

// A received frame as a log records it: its time-stamp frame, then the
// frame as it came over the link (escaped already, no FENDs):
//
//   FEND 09 rxTime FEND  FEND escapedFrame FEND
//
// The leading FEND also closes a frame that a crash left cut off at the
// end of a file, so that what follows starts cleanly.
void AppendDatedFrame(std::vector<std::uint8_t>& out, std::string_view rxTime,
                      std::span<const std::uint8_t> escapedFrame);

// Un-escapes one frame into a FrameBuffer. Only the first FrameBuffer::kCells
// bytes are kept; Length() counts them all.
//
// A FESC followed by anything but TFEND or TFESC stands for itself and the
// byte after it is read afresh; a FESC that ends the frame stands for itself.
class Unescaper {
 public:
  explicit Unescaper(FrameBuffer& buffer) : buffer_(buffer) {}

  void Begin() {
    length_ = 0;
    escapePending_ = false;
  }
  void Feed(std::span<const std::uint8_t> raw);
  // The frame has ended: settles a FESC left pending at its end.
  void End();

  std::uint64_t Length() const { return length_; }

 private:
  void Put(std::uint8_t byte);
  void CopyRun(const std::uint8_t* from, const std::uint8_t* to);

  FrameBuffer& buffer_;
  std::uint64_t length_ = 0;
  bool escapePending_ = false;
};

// Defined here so that the reader's hot loop can take them in: every byte of
// every log passes through them.

inline void Unescaper::Put(std::uint8_t byte) {
  if (length_ < FrameBuffer::kCells) {
    buffer_.MutableData()[length_] = byte;
  }
  ++length_;
}

inline void Unescaper::CopyRun(const std::uint8_t* from, const std::uint8_t* to) {
  const auto count = static_cast<std::size_t>(to - from);
  if (length_ < FrameBuffer::kCells) {
    const auto room = static_cast<std::size_t>(FrameBuffer::kCells - length_);
    std::memcpy(buffer_.MutableData() + length_, from, std::min(count, room));
  }
  length_ += count;
}

// Copies runs without escapes in one go; escapes are rare in practice.
inline void Unescaper::Feed(std::span<const std::uint8_t> raw) {
  const std::uint8_t* p = raw.data();
  const std::uint8_t* const end = p + raw.size();
  while (p < end) {
    if (escapePending_) {
      escapePending_ = false;
      if (*p == TFEND || *p == TFESC) {
        Put(*p == TFEND ? FEND : FESC);
        ++p;
        continue;
      }
      Put(FESC);
    }
    const void* hit = std::memchr(p, FESC, static_cast<std::size_t>(end - p));
    const std::uint8_t* runEnd = hit == nullptr ? end : static_cast<const std::uint8_t*>(hit);
    CopyRun(p, runEnd);
    p = runEnd;
    if (p < end) {
      escapePending_ = true;
      ++p;
    }
  }
}

inline void Unescaper::End() {
  if (escapePending_) {
    Put(FESC);
    escapePending_ = false;
  }
}

}  // namespace kw::kiss
