#include "output_path.h"

#include <filesystem>

namespace kw {

std::string DeriveOutputPath(std::string_view logPath, std::string_view extension) {
  constexpr char kNative = std::filesystem::path::preferred_separator;
  const std::size_t lastSeparator = logPath.find_last_of(kNative == '/' ? "/" : "/\\");
  const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  const std::size_t dot = logPath.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot >= nameStart;

  std::string result(hasExtension ? logPath.substr(0, dot) : logPath);
  result.append(extension);
  if (result == logPath) {
    result.append(extension);
  }
  return result;
}

}  // namespace kw
