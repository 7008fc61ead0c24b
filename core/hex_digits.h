#pragma once
// Bytes as upper-case hexadecimal digits, two to a byte, as the HEX dump,
// the submission form and other stations' frame exports write them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kw {

inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

constexpr char HighDigit(std::uint8_t byte) { return kHexDigits[byte >> 4]; }
constexpr char LowDigit(std::uint8_t byte) { return kHexDigits[byte & 15]; }

// Appends two digits per byte, nothing between them.
template <typename Text>
void AppendHexDigits(Text& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    out.push_back(static_cast<typename Text::value_type>(HighDigit(byte)));
    out.push_back(static_cast<typename Text::value_type>(LowDigit(byte)));
  }
}

}  // namespace kw
