#pragma once
// A whole number from a request's path or query: digits only, all of them,
// within range; nothing for anything else.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kw::server {

inline std::optional<std::int64_t> WholeNumber(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kw::server
