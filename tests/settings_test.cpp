#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "conf_ini.h"

namespace kw {
namespace {

TEST(Settings, LineRules) {
  struct Case {
    std::string line;
    std::optional<std::string> folder;
    std::optional<bool> button;
  };
  const std::vector<Case> cases = {
      {"IMAGE_PATH=/srv/Pics/", "/srv/Pics/", std::nullopt},  // the folder keeps its case
      {"image_path =  /snap/  ", "/snap/", std::nullopt},
      {"IMAGE_PATH=/a=b/", "/a=b/", std::nullopt},
      {"IMAGE_PATH=/srv/pics", "/srv/pics", std::nullopt},  // a plain prefix: no separator added
      {"IMAGE_PATH=", "", std::nullopt},
      {"IMAGE_PATH=\t/tab/ ", "\t/tab/", std::nullopt},  // only blanks are trimmed
      {"#IMAGE_PATH=/pics/", std::nullopt, std::nullopt},
      {"  #IMAGE_PATH=/pics/", std::nullopt, std::nullopt},  // "  #IMAGE_PATH" is just another key
      {"SCREENSHOT = yes", std::nullopt, true},
      {"SCREENSHOT=NO", std::nullopt, false},
      {"SCREENSHOT=", std::nullopt, false},
      {"SCREENSHOT", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"OTHER=1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Settings settings;
    ApplySettingsLine(c.line, settings);
    EXPECT_EQ(settings.ImageFolder, c.folder) << c.line;
    EXPECT_EQ(settings.ShowSnapshotButton, c.button) << c.line;
  }
}

TEST(Settings, LaterLinesWinAndFilesAreOptional) {
  const Settings s = ParseSettings("SCREENSHOT=NO\r\nIMAGE_PATH=/a/\r\nscreenshot=yes\nIMAGE_PATH=/b/");
  EXPECT_EQ(s.ImageFolder, "/b/");
  EXPECT_EQ(s.ShowSnapshotButton, true);

  const auto dir = std::filesystem::path(::testing::TempDir());
  EXPECT_FALSE(ReadSettingsFile(dir / "no-such-conf.ini").ImageFolder);
  EXPECT_FALSE(ReadSettingsFile(dir).ImageFolder);  // a folder is no settings file
  std::ofstream(dir / "conf.ini", std::ios::binary) << std::string("\0\xff\x01\nSCREENSHOT=NO\n", 17);
  EXPECT_EQ(ReadSettingsFile(dir / "conf.ini").ShowSnapshotButton, false);
}

}  // namespace
}  // namespace kw
