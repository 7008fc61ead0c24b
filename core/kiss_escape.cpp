#include "kiss_escape.h"

#include <algorithm>
#include <cstring>

#include "kiss.h"

namespace kw::kiss {

std::uint8_t* WriteEscaped(std::uint8_t* out, std::span<const std::uint8_t> frame) {
  for (const std::uint8_t b : frame) {
    if (b == FEND) {
      *out++ = FESC;
      *out++ = TFEND;
    } else if (b == FESC) {
      *out++ = FESC;
      *out++ = TFESC;
    } else {
      *out++ = b;
    }
  }
  return out;
}

void AppendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  const std::size_t old = out.size();
  out.resize(old + 2 * frame.size());
  out.resize(static_cast<std::size_t>(WriteEscaped(out.data() + old, frame) - out.data()));
}

void AppendFramed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  out.push_back(FEND);
  AppendEscaped(out, frame);
  out.push_back(FEND);
}

void Unescaper::Put(std::uint8_t byte) {
  if (length_ < FrameBuffer::kCells) {
    buffer_.MutableData()[length_] = byte;
  }
  ++length_;
}

void Unescaper::CopyRun(const std::uint8_t* from, const std::uint8_t* to) {
  const auto count = static_cast<std::size_t>(to - from);
  if (length_ < FrameBuffer::kCells) {
    const auto room = static_cast<std::size_t>(FrameBuffer::kCells - length_);
    std::memcpy(buffer_.MutableData() + length_, from, std::min(count, room));
  }
  length_ += count;
}

// Copies runs without escapes in one go; escapes are rare in practice.
void Unescaper::Feed(std::span<const std::uint8_t> raw) {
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

void Unescaper::End() {
  if (escapePending_) {
    Put(FESC);
    escapePending_ = false;
  }
}

}  // namespace kw::kiss
