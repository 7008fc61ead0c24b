/*
 * Checks how output paths are chosen and vetted before anything is written. ChooseOutputPath names
 * an output beside a file by its stem and the wanted extension, and appends the extension again
 * for as long as the name would hit one of the open logs; Avoided reports the name passed over.
 * OutputSet takes its inputs with their kinds, gathers outputs by role, reports the first conflict
 * as a message, and Open creates every output before any work, so one failure leaves nothing
 * behind. Paths are compared as files: "dir/./x" and "dir/x", "-" and "/dev/stdout", or a symlink
 * and its target count as the same, while /dev/null may be shared.
 */
#include "output_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output_set.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

TEST(OutputPath, ChoosesANameThatIsNoLogOfTheOpen) {
  const fs::path dir = fs::path(::testing::TempDir()) / "output_path";
  fs::create_directories(dir);
  // The logs are real files, because a differently spelled path such as dir/./a.tlm must still be
  // recognised as the same file.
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
  // With only kss open, a.csv is free. With a.csv open, ".csv" is appended once; with a.csv.csv
  // open too, it is appended twice. ".hex" meets no log, so Avoided stays empty.
  const std::vector<Case> cases = {
      {".csv", {kss}, csv, ""},
      {".csv", {csv, kss}, csv + ".csv", csv},
      {".csv", {csv, csv + ".csv", kss}, csv + ".csv.csv", csv},
      {".tlm", {tlmOtherwise, kss}, (dir / "a.tlm.tlm").string(), tlmOtherwise},
      {".hex", {csv, kss}, (dir / "a.hex").string(), ""},
  };
  for (const Case& c : cases) {
    // kss is the file the name is derived from: its stem "a" plus each case's extension.
    const OutputChoice choice = ChooseOutputPath(kss, c.Extension, c.Logs);
    EXPECT_EQ(choice.Path, c.Path);
    EXPECT_EQ(choice.Avoided, c.Avoided);
  }
}

// The rules every program's outputs are held to, the command line's wording
// included.
TEST(OutputSet, RefusesAnOutputThatIsAnInputOrAnotherOutput) {
  const fs::path dir = fs::path(::testing::TempDir()) / "output_set";
  fs::create_directories(dir);
  const std::string log = (dir / "pass.kss").string();
  const std::string archive = (dir / "all.sqlite").string();
  std::ofstream(log) << "log";
  std::ofstream(archive) << "archive";
  fs::remove(dir / "link.kss");
  fs::create_symlink(log, dir / "link.kss");
  const std::string x = (dir / "x").string();

  struct Case {
    std::vector<std::pair<OutputRole, std::string>> Outputs;
    std::string Conflict;  // empty: none
  };
  const std::vector<Case> cases = {
      {{{OutputRole::Table, x}, {OutputRole::Dump, (dir / "y").string()}}, ""},
      {{{OutputRole::Table, x}, {OutputRole::Dump, x}},
       x + " and " + x + " are the same file: give each output its own"},
      {{{OutputRole::Table, x}, {OutputRole::Dump, (dir / "." / "x").string()}},
       (dir / "." / "x").string() + " and " + x + " are the same file: give each output its own"},
      {{{OutputRole::Table, "-"}, {OutputRole::Dump, "/dev/stdout"}},
       "/dev/stdout and - are the same file: give each output its own"},
      {{{OutputRole::Table, "/dev/null"}, {OutputRole::Sheet, "/dev/null"}, {OutputRole::Dump, "/dev/null"}}, ""},
      {{{OutputRole::Dump, (dir / "link.kss").string()}},
       (dir / "link.kss").string() + " would replace the log " + log},
      {{{OutputRole::Table, (dir / "." / "all.sqlite").string()}},
       (dir / "." / "all.sqlite").string() + " is the archive itself"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh set, so no output from an earlier case can clash with a later one;
    // pass.kss and all.sqlite are the inputs an output may not replace.
    OutputSet outputs({{log, InputKind::Log}, {archive, InputKind::Archive}});
    for (const auto& [role, path] : c.Outputs) {
      outputs.Add(role, path);
    }
    const auto conflict = outputs.Conflict();
    // With no conflict, the result is compared as an empty string, so both outcomes use one
    // EXPECT_EQ.
    EXPECT_EQ(conflict ? Describe(*conflict) : std::string(), c.Conflict) << c.Outputs.front().second;
  }
}

TEST(OutputSet, NamesBesideAFileAndTakesAnotherNameOnlyWhereAsked) {
  const fs::path dir = fs::path(::testing::TempDir()) / "output_set_beside";
  fs::create_directories(dir);
  const std::string csvLog = (dir / "a.csv").string();
  const std::string kss = (dir / "a.kss").string();
  std::ofstream(csvLog) << "log";
  std::ofstream(kss) << "log";

  OutputSet refusing({{csvLog, InputKind::Log}, {kss, InputKind::Log}});
  // Without Clash::AnotherName, AddBeside keeps the name beside kss even when that name is an open
  // log, and Conflict then reports the clash.
  refusing.AddBeside(OutputRole::Table, kss);
  EXPECT_EQ(refusing.PathOf(OutputRole::Table), csvLog);
  ASSERT_TRUE(refusing.Conflict());

  OutputSet renaming({{csvLog, InputKind::Log}, {kss, InputKind::Log}});
  // With AnotherName, the table moves to a.csv.csv and records a.csv as avoided; the dump's a.hex
  // collides with nothing, so its Avoided is empty.
  renaming.AddBeside(OutputRole::Table, kss, OutputSet::Clash::AnotherName);
  renaming.AddBeside(OutputRole::Dump, kss, OutputSet::Clash::AnotherName);
  EXPECT_EQ(renaming.PathOf(OutputRole::Table), csvLog + ".csv");
  EXPECT_EQ(renaming.Avoided(OutputRole::Table), csvLog);
  EXPECT_EQ(renaming.PathOf(OutputRole::Dump), (dir / "a.hex").string());
  EXPECT_EQ(renaming.Avoided(OutputRole::Dump), "");
  EXPECT_FALSE(renaming.Conflict());
}

TEST(OutputSet, OpensEveryOutputBeforeTheWorkAndKeepsNothingWhenOneFails) {
  const fs::path dir = fs::path(::testing::TempDir()) / "output_set_open";
  fs::remove_all(dir);
  fs::create_directories(dir);
  OutputSet outputs;
  outputs.Add(OutputRole::Table, (dir / "t.csv").string());
  // The missing folder makes the dump fail to open. The table's temporary file must be removed as
  // well, which leaves the folder empty.
  outputs.Add(OutputRole::Dump, (dir / "missing" / "d.hex").string());
  const auto failed = outputs.Open();
  ASSERT_TRUE(failed);
  EXPECT_EQ(ExportMessage(*failed),
            (dir / "missing" / "d.hex").string() + " could not be written: No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir)) << "the table's temporary file is gone too";

  OutputSet good;
  good.Add(OutputRole::Table, (dir / "t.csv").string());
  // Open gives no failure here; Commit after the append reports the table as written.
  ASSERT_FALSE(good.Open());
  good.Out(OutputRole::Table).Append("x");
  EXPECT_EQ(ExportMessage(good.Commit(OutputRole::Table)), (dir / "t.csv").string() + " has been written");
}

}  // namespace
}  // namespace kw
