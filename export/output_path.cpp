#include "output_path.h"

#include <filesystem>
#include <system_error>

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

std::string NamedLog(const std::string& path, std::span<const std::string> logs) {
  for (const std::string& log : logs) {
    std::error_code ec;
    if (path == log || std::filesystem::equivalent(path, log, ec)) {
      return log;
    }
  }
  return {};
}

OutputChoice ChooseOutputPath(std::string_view logPath, std::string_view extension, std::span<const std::string> logs) {
  OutputChoice choice{DeriveOutputPath(logPath, extension), {}};
  // Each round lengthens the name, and only as many names as there are logs
  // can be taken.
  for (std::string log = NamedLog(choice.Path, logs); !log.empty(); log = NamedLog(choice.Path, logs)) {
    if (choice.Avoided.empty()) {
      choice.Avoided = log;
    }
    choice.Path.append(extension);
  }
  return choice;
}

}  // namespace kw
