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

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kw {

struct Settings {
  std::optional<std::string> ImageFolder;  // "IMAGE_PATH"
  std::optional<bool> ShowSnapshotButton;  // "SCREENSHOT": shown only for "YES"
};

void ApplySettingsLine(std::string_view line, Settings& settings);
Settings ParseSettings(std::string_view text);

// A settings file is a few lines; whatever else sits under that name must
// not stall start-up, so only its first MiB is read.
inline constexpr std::size_t kSettingsLimit = std::size_t{1} << 20;

struct SettingsFile {
  Settings Values;
  // Empty, or one line for standard error saying what was ignored beyond
  // the limit.
  std::string Warning;
};

// The lines of `text` that lie whole within its first `limit` bytes. A line
// cut by the limit is never applied, cut short: IMAGE_PATH=/pictures/ cut to
// IMAGE_PATH=/pic would put the pictures somewhere else. `name` is the
// file's name for the warning.
SettingsFile ParseSettingsUpTo(std::string_view text, std::size_t limit, std::string_view name);

// Reads the file if it is there; a missing or unreadable file gives no
// settings.
SettingsFile ReadSettingsFile(const std::filesystem::path& path);

}  // namespace kw
