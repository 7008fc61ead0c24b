#pragma once
// The start-up settings file conf.ini: one "KEY=VALUE" per line.
//
//   # comment (only with "#" as the very first character)
//   IMAGE_PATH = /home/station/pictures/
//   SCREENSHOT = yes
//
// Keys and the value "YES" match in any letter case; the picture folder keeps
// its own. Blanks (not tabs) around key and value are dropped; the first "="
// splits; later lines win.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kw {

struct Settings {
  std::optional<std::string> ImageFolder;     // "IMAGE_PATH"
  std::optional<bool> ShowSnapshotButton;     // "SCREENSHOT": shown only for "YES"
};

void ApplySettingsLine(std::string_view line, Settings& settings);
Settings ParseSettings(std::string_view text);

// Reads the file if it is there; a missing or unreadable file gives no
// settings. Only the first MiB is read: a settings file is a few lines, and
// whatever else sits under that name must not stall start-up.
Settings ReadSettingsFile(const std::filesystem::path& path);

}  // namespace kw
