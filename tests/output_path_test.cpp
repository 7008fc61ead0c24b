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
    std::string Extension;
    std::vector<std::string> Logs;
    std::string Path;
    std::string Avoided;
  };
  const std::vector<Case> cases = {
      {".csv", {kss}, csv, ""},
      {".csv", {csv, kss}, csv + ".csv", csv},
      {".csv", {csv, csv + ".csv", kss}, csv + ".csv.csv", csv},
      {".tlm", {tlmOtherwise, kss}, (dir / "a.tlm.tlm").string(), tlmOtherwise},
      {".hex", {csv, kss}, (dir / "a.hex").string(), ""},
  };
  for (const Case& c : cases) {
    const OutputChoice choice = ChooseOutputPath(kss, c.Extension, c.Logs);
    EXPECT_EQ(choice.Path, c.Path);
    EXPECT_EQ(choice.Avoided, c.Avoided);
  }
}

}  // namespace
}  // namespace kw
