/*
 * Checks the reading of conf.ini settings. A line sets the image folder (IMAGE_PATH) or the
 * snapshot button (SCREENSHOT), with the key matched regardless of case, and any other line
 * changes nothing. ParseSettings applies lines in order, so later ones win, and accepts both CRLF
 * and LF endings. ReadSettingsFile gives empty settings for a missing file or a folder.
 * ParseSettingsUpTo keeps only whole lines inside a byte limit and warns which line is the first
 * one ignored.
 */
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
    std::string Line;
    std::optional<std::string> Folder;
    std::optional<bool> Button;
  };
  // Values keep their case and any '='; only spaces around the value are trimmed, not tabs. A key
  // with a leading '#' or with leading spaces matches nothing. "yes" gives true, while "NO" and an
  // empty value give false, and a line without '=' sets nothing.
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
    ApplySettingsLine(c.Line, settings);
    EXPECT_EQ(settings.ImageFolder, c.Folder) << c.Line;
    EXPECT_EQ(settings.ShowSnapshotButton, c.Button) << c.Line;
  }
}

TEST(Settings, LaterLinesWinAndFilesAreOptional) {
  const Settings s = ParseSettings("SCREENSHOT=NO\r\nIMAGE_PATH=/a/\r\nscreenshot=yes\nIMAGE_PATH=/b/");
  EXPECT_EQ(s.ImageFolder, "/b/");
  EXPECT_EQ(s.ShowSnapshotButton, true);

  const auto dir = std::filesystem::path(::testing::TempDir());
  EXPECT_FALSE(ReadSettingsFile(dir / "no-such-conf.ini").Values.ImageFolder);
  EXPECT_FALSE(ReadSettingsFile(dir).Values.ImageFolder);  // a folder is no settings file
  // The 17-byte string puts NUL, 0xff and 0x01 on its first line; that line sets nothing, the next
  // one still applies, and no warning is given.
  std::ofstream(dir / "conf.ini", std::ios::binary) << std::string("\0\xff\x01\nSCREENSHOT=NO\n", 17);
  EXPECT_EQ(ReadSettingsFile(dir / "conf.ini").Values.ShowSnapshotButton, false);
  EXPECT_EQ(ReadSettingsFile(dir / "conf.ini").Warning, "");
}

TEST(Settings, OnlyWholeLinesWithinTheLimitCount) {
  const auto Beyond = [](int line) {
    return "conf.ini: only the first 37 bytes are read; line " + std::to_string(line) + " and all after it are ignored";
  };
  struct Case {
    std::string Text;
    std::optional<std::string> Folder;
    std::string Warning;
  };
  const std::vector<Case> cases = {
      // 37 bytes: the limit below.
      {"IMAGE_PATH=/a/\nIMAGE_PATH=/pictures/\n", "/pictures/", ""},
      {"IMAGE_PATH=/a/\nIMAGE_PATH=/pictures/", "/pictures/", ""},  // a last line without its end
      {"IMAGE_PATH=/a/\nIMAGE_PATH=/pictures/\nX", "/pictures/", Beyond(3)},
      {"IMAGE_PATH=/a/\nIMAGE_PATH=/pictures/x\n", "/a/", Beyond(2)},  // never "/pictures/"
      {"IMAGE_PATH=/a/\r\nIMAGE_PATH=/pictures/\n", "/a/", Beyond(2)},
      {"IMAGE_PATH=/pictures/and/more/and/more/\n", std::nullopt, Beyond(1)},
  };
  for (const auto& c : cases) {
    const SettingsFile file = ParseSettingsUpTo(c.Text, 37, "conf.ini");
    EXPECT_EQ(file.Values.ImageFolder, c.Folder) << c.Text;
    EXPECT_EQ(file.Warning, c.Warning) << c.Text;
  }

  // The real limit on a real file: a line across the first MiB's end.
  const auto path = std::filesystem::path(::testing::TempDir()) / "long-conf.ini";
  std::string text = "IMAGE_PATH=/first/\n";
  text += std::string(kSettingsLimit - text.size() - 8, '#') + "\n";
  text += "IMAGE_PATH=/tmp/cut/off/here/\nSCREENSHOT=YES\n";
  std::ofstream(path, std::ios::binary) << text;
  const SettingsFile file = ReadSettingsFile(path);
  EXPECT_EQ(file.Values.ImageFolder, "/first/");
  EXPECT_FALSE(file.Values.ShowSnapshotButton);
  EXPECT_EQ(file.Warning,
            path.string() + ": only the first 1048576 bytes are read; line 3 and all after it are ignored");
}

}  // namespace
}  // namespace kw
