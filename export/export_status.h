#pragma once
// The one-line outcome of an export, as the status line shows it.

#include <string>
#include <string_view>

namespace kw {

inline constexpr std::string_view kNoInputFile = "no input file";

inline std::string WrittenStatus(std::string_view path) {
  return std::string(path) + " has been written";
}

inline std::string NotWrittenStatus(std::string_view path, std::string_view reason) {
  return std::string(path) + " could not be written: " + std::string(reason);
}

}  // namespace kw
