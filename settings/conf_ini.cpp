#include "conf_ini.h"

#include <algorithm>
#include <fstream>

namespace kw {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void ApplySettingsLine(std::string_view line, Settings& settings) {
  if (line.empty() || line.front() == '#') {
    return;
  }
  std::string upper(line);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  const std::size_t equals = upper.find('=');
  if (equals == std::string::npos) {
    return;
  }
  const std::string_view key = TrimBlanks(std::string_view(upper).substr(0, equals));
  if (key == "IMAGE_PATH") {
    // The folder keeps its letter case: on a file system that tells
    // "/home/op" from "/HOME/OP" the upper-cased name is another folder.
    settings.ImageFolder = std::string(TrimBlanks(line.substr(equals + 1)));
  } else if (key == "SCREENSHOT") {
    settings.ShowSnapshotButton = TrimBlanks(std::string_view(upper).substr(equals + 1)) == "YES";
  }
}

Settings ParseSettings(std::string_view text) {
  Settings settings;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    ApplySettingsLine(line, settings);
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return settings;
}

SettingsFile ParseSettingsUpTo(std::string_view text, std::size_t limit, std::string_view name) {
  if (text.size() <= limit) {
    return {ParseSettings(text), {}};
  }
  const std::size_t lastEnd = text.substr(0, limit).rfind('\n');
  const std::size_t whole = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
  const auto firstIgnored = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(whole), '\n');
  return {ParseSettings(text.substr(0, whole)), std::string(name) + ": only the first " + std::to_string(limit) +
                                                    " bytes are read; line " + std::to_string(firstIgnored) +
                                                    " and all after it are ignored"};
}

SettingsFile ReadSettingsFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return {};
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return {};
  }
  // One byte more than the limit tells a file that ends there from one
  // that goes on.
  std::string text(kSettingsLimit + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return ParseSettingsUpTo(text, kSettingsLimit, path.string());
}

}  // namespace kw
