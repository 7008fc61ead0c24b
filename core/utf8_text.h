#pragma once
// Whether bytes are UTF-8 text: station names and log names are kept as
// UTF-8, and PostgreSQL refuses any other text.

#include <cstddef>
#include <string_view>

namespace kw {

// Well-formed UTF-8 of one to four bytes a character; overlong two-byte
// forms (0xC0, 0xC1) are not.
inline bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size() || (n == 2 && b < 0xC2)) {
      return false;
    }
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += n;
  }
  return true;
}

}  // namespace kw
