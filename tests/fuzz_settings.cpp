// libFuzzer target: any bytes as conf.ini, read under a limit the input
// chooses. Checks what must hold for every file:
//
//   - only lines that lie whole within the limit count: the result is that
//     of the text up to the last line end within the limit, and a value
//     applied is a whole line's value, never one cut short;
//   - a warning exactly when something lies beyond the limit;
//   - reading is the same as applying the lines one by one, later lines win;
//   - keys and YES match in any letter case; the folder keeps its own.
//
// Input: bytes 0-1 = the limit (little-endian); the rest is the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conf_ini.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool Same(const kw::Settings& a, const kw::Settings& b) {
  return a.ImageFolder == b.ImageFolder && a.ShowSnapshotButton == b.ShowSnapshotButton;
}

// The lines as a reader of the file sees them: split at LF, a CR before it
// dropped.
kw::Settings LineByLine(std::string_view text) {
  kw::Settings settings;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    kw::ApplySettingsLine(line, settings);
    start = end + 1;
  }
  return settings;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::size_t limit = std::size_t{data[0]} | (std::size_t{data[1]} << 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const kw::SettingsFile file = kw::ParseSettingsUpTo(text, limit, "conf.ini");
  const bool beyond = text.size() > limit;
  Require(file.Warning.empty() != beyond, "a warning exactly when something lies beyond the limit");

  const std::size_t lastEnd = text.substr(0, std::min(limit, text.size())).rfind('\n');
  const std::string_view whole = !beyond                             ? text
                                 : lastEnd == std::string_view::npos ? std::string_view()
                                                                     : text.substr(0, lastEnd + 1);
  Require(Same(file.Values, kw::ParseSettings(whole)), "only whole lines within the limit count");
  Require(Same(kw::ParseSettings(text), LineByLine(text)), "reading applies the lines in order");

  if (file.Values.ImageFolder) {
    // The folder applied is the end of a whole line of the text.
    const std::string& folder = *file.Values.ImageFolder;
    bool found = false;
    for (std::size_t at = whole.find(folder); at != std::string_view::npos && !found; at = whole.find(folder, at + 1)) {
      const std::size_t after = at + folder.size();
      found = after == whole.size() || whole[after] == '\n' || whole[after] == '\r' || whole[after] == ' ';
    }
    Require(found, "the folder applied is a whole line's value");
  }

  // Letter case: keys and YES in any case give the same choice; the folder
  // is taken as written.
  std::string upper(text);
  std::string lower(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  const kw::Settings original = kw::ParseSettings(text);
  const kw::Settings shouted = kw::ParseSettings(upper);
  Require(shouted.ShowSnapshotButton == kw::ParseSettings(lower).ShowSnapshotButton &&
              shouted.ShowSnapshotButton == original.ShowSnapshotButton,
          "SCREENSHOT and YES match in any letter case");
  Require(shouted.ImageFolder.has_value() == original.ImageFolder.has_value(), "IMAGE_PATH matches in any letter case");
  return 0;
}
