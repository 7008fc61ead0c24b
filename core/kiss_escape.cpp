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
  out.resize(old + 2 * frame.size());
  out.resize(static_cast<std::size_t>(WriteEscaped(out.data() + old, frame) - out.data()));
}

void AppendFramed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  out.push_back(FEND);
  AppendEscaped(out, frame);
  out.push_back(FEND);
}

}  // namespace kw::kiss
