/*
 * Writes frames in KISS escaped form: the escaping alone, a frame between FENDs, and a time-stamp
 * frame ahead of an already escaped frame. Each Append variant grows the vector to the worst case,
 * writes through the matching pointer writer and shrinks to the end it returns.
 */
#include "kiss_escape.h"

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
  // Worst case is every byte doubled: C0 41 DB becomes DB DC 41 DB DD, five of the six bytes
  // reserved.
  out.resize(old + 2 * frame.size());
  out.resize(static_cast<std::size_t>(WriteEscaped(out.data() + old, frame) - out.data()));
}

std::uint8_t* WriteFramed(std::uint8_t* out, std::span<const std::uint8_t> frame) {
  *out++ = FEND;
  out = WriteEscaped(out, frame);
  *out++ = FEND;
  return out;
}

void AppendFramed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  const std::size_t old = out.size();
  out.resize(old + 2 + 2 * frame.size());
  out.resize(static_cast<std::size_t>(WriteFramed(out.data() + old, frame) - out.data()));
}

std::uint8_t* WriteTimestampFrame(std::uint8_t* out, std::string_view rxTime) {
  *out++ = FEND;
  *out++ = CMD_TIMESTAMP;
  out = WriteEscaped(out, {reinterpret_cast<const std::uint8_t*>(rxTime.data()), rxTime.size()});
  *out++ = FEND;
  return out;
}

void AppendDatedFrame(std::vector<std::uint8_t>& out, std::string_view rxTime,
                      std::span<const std::uint8_t> escapedFrame) {
  const std::size_t old = out.size();
  // The time-stamp frame needs at most 3 + 2 * rxTime.size() of its 4 + 2 * rxTime.size(); the
  // data frame needs its two FENDs plus its bytes as given.
  out.resize(old + 2 * (2 + rxTime.size()) + 2 + escapedFrame.size());
  std::uint8_t* p = WriteTimestampFrame(out.data() + old, rxTime);
  *p++ = FEND;
  // Copied unchanged because it is escaped already; escaping it again would turn each FESC into
  // FESC TFESC.
  p = std::copy(escapedFrame.begin(), escapedFrame.end(), p);
  *p++ = FEND;
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace kw::kiss
