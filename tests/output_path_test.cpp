#include "output_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

TEST(OutputPath, ChoosesANameThatIsNoLogOfTheOpen) {
  const fs::path dir = fs::path(::testing::TempDir()) / "output_path";
  fs::create_directories(dir);
  for (const char* name : {"a.csv", "a.kss", "b.tlm"}) {
    std::ofstream(dir / name) << "log";
  }
  const std::string csv = (dir / "a.csv").string();
  const std::string kss = (dir / "a.kss").string();
  // The same file by another spelling still counts.
  const std::string tlmOtherwise = (dir / "." / "a.tlm").string();
  std::ofstream(dir / "a.tlm") << "log";

  struct Case {
    std::string extension;
    std::vector<std::string> logs;
    std::string path;
    std::string avoided;
  };
  const std::vector<Case> cases = {
      {".csv", {kss}, csv, ""},
      {".csv", {csv, kss}, csv + ".csv", csv},
      {".csv", {csv, csv + ".csv", kss}, csv + ".csv.csv", csv},
      {".tlm", {tlmOtherwise, kss}, (dir / "a.tlm.tlm").string(), tlmOtherwise},
      {".hex", {csv, kss}, (dir / "a.hex").string(), ""},
  };
  for (const Case& c : cases) {
    const OutputChoice choice = ChooseOutputPath(kss, c.extension, c.logs);
    EXPECT_EQ(choice.Path, c.path);
    EXPECT_EQ(choice.Avoided, c.avoided);
  }
}

}  // namespace
}  // namespace kw
