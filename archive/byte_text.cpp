/*
 * Converts between raw bytes and UTF-8 text one byte at a time. Bytes below 0x80 stay as they are,
 * higher bytes become two-byte sequences led by 0xC2 or 0xC3, and byte 0 becomes the three-byte
 * U+FFFD. Utf8ToBytes reverses each of these.
 */
#include "byte_text.h"

#include <cstdint>

namespace kw::archive {

std::string BytesToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (b < 0x80) {
      out.push_back(c);
    } else {
      // For example, byte 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string Utf8ToBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      out.push_back(text[i]);
      ++i;
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
      // For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
      out.push_back(static_cast<char>(((b & 0x1F) << 6) | (static_cast<std::uint8_t>(text[i + 1]) & 0x3F)));
      i += 2;
    } else if (text.substr(i, 3) == "\xEF\xBF\xBD") {
      out.push_back('\0');
      i += 3;
    } else {
      out.push_back('?');
      ++i;
      // Skipping the continuation bytes makes one foreign character give a single '?'.
      while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80) {
        ++i;
      }
    }
  }
  return out;
}

}  // namespace kw::archive
