/*
 * Drives the decode command line end to end. ParseDecodeOptions turns an argument list into either
 * DecodeOptions or a UsageError carrying its message. RunLive and RunDecode take parsed options
 * plus output streams and return an ExitStatus. The DecodeJob fixture writes small logs of one
 * time stamp and numbered beacons into a folder per test and runs RunDecode with captured streams.
 * It then reads the written files back line by line, so tests can check the outputs, the reports
 * and which files exist afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "decode_job.h"
#include "decode_options.h"
#include "live_job.h"
#include "log_builder.h"

namespace kw::cli {
namespace {

namespace fs = std::filesystem;

TEST(DecodeOptions, ParsesTheCommandLine) {
  // Options come both as separate words and with =, -q stands for quiet, and after -- every
  // argument is a log, even one that starts with dashes.
  const auto parsed = ParseDecodeOptions(
      {"--csv", "t.csv", "--record=3", "--hex=d.hex", "--decimal-comma", "-q", "a.kss", "--", "--odd.kss"});
  const auto& o = std::get<DecodeOptions>(parsed);
  EXPECT_EQ(o.CsvPath, "t.csv");
  EXPECT_EQ(o.HexPath, "d.hex");
  // With no --tlm given, TlmPath stays unset.
  EXPECT_FALSE(o.TlmPath);
  EXPECT_EQ(o.Record, 3);
  EXPECT_TRUE(o.DecimalComma);
  EXPECT_TRUE(o.Quiet);
  EXPECT_EQ(o.Logs, (std::vector<std::string>{"a.kss", "--odd.kss"}));
}

TEST(DecodeOptions, RejectsBadUsageWithAReason) {
  // Each command line must yield a UsageError with exactly this text. An empty value after =
  // counts as a missing value, and --record rejects 0 as well as a non-number.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no log file given"},
      {{"--csv"}, "--csv needs a value"},
      {{"--csv=", "a.kss"}, "--csv needs a value"},
      {{"--record", "0", "a.kss"}, "--record needs a record number from 1 on, not '0'"},
      {{"--record", "x", "a.kss"}, "--record needs a record number from 1 on, not 'x'"},
      {{"--bogus", "a.kss"}, "unknown option '--bogus'"},
      {{"--csv", "-", "--hex", "-", "a.kss"}, "only one output can go to standard output"},
      {{"--out-dir", "o", "--csv", "x", "a.kss"}, "--out-dir applies only without --csv, --tlm and --hex"},
  };
  for (const auto& [args, message] : cases) {
    const auto parsed = ParseDecodeOptions(args);
    // ASSERT stops before std::get, which would throw if the parse had succeeded.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << message;
    EXPECT_EQ(std::get<UsageError>(parsed).Message, message);
  }
}

// The options name a live session; what they cannot rule out by
// themselves is checked as the window checks its settings.
TEST(DecodeOptions, LiveSettingsAreCheckedLikeTheWindowsOwn) {
  // A complete live source with its NORAD number and position, so each case differs only in its
  // submission settings.
  const std::vector<std::string> submit = {"--kiss-tcp", "h:1", "--norad", "1", "--position", "52,4"};
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--submit", "http://127.0.0.1:1/", "--callsign", "  "}, "The station's callsign is needed to submit frames."},
      {{"--submit", "ftp://127.0.0.1/", "--callsign", "KW1ABC"},
       "The submission address starts with http:// or https://."},
      {{"--submit", "http://127.0.0.1:1/"}, "--submit needs --norad, --callsign and --position"},
  };
  for (const auto& [args, message] : cases) {
    // The case's own arguments go after the shared ones.
    std::vector<std::string> all = submit;
    all.insert(all.end(), args.begin(), args.end());
    const auto parsed = ParseDecodeOptions(all);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << message;
    EXPECT_EQ(std::get<UsageError>(parsed).Message, message);
  }
}

// Standard input that fails part-way is a failed run, not a finished one.
TEST(LiveRun, FailsWhenStandardInputCannotBeRead) {
  // The CSV gets a temporary path so the run has somewhere to write, and the file is removed at
  // the end.
  const fs::path csv = fs::path(::testing::TempDir()) / "live_run_unreadable.csv";
  const auto parsed = ParseDecodeOptions({"--quiet", "--csv", csv.string(), "-"});
  ASSERT_TRUE(std::holds_alternative<DecodeOptions>(parsed));
  // Standard input is saved with dup so it can be put back after the run, whatever RunLive does.
  const int saved = ::dup(STDIN_FILENO);
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // opens, but read() fails
  // If either descriptor failed to open, the test stops before it touches standard input.
  ASSERT_TRUE(saved >= 0 && dir >= 0);
  ::dup2(dir, STDIN_FILENO);
  std::ostringstream err;
  // RunLive reads from the directory now on descriptor 0. The expected message ends with the
  // system's error text for reading a directory.
  const ExitStatus status = RunLive(std::get<DecodeOptions>(parsed), err);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(dir);
  EXPECT_EQ(status, ExitStatus::Failure);
  EXPECT_EQ(err.str(), "kittiwake-decode: standard input could not be read: Is a directory\n");
  fs::remove(csv);
}

class DecodeJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder named after it, cleared first so that files from an earlier
    // run cannot change the file counts the tests check.
    dir_ =
        fs::path(::testing::TempDir()) / "decode_job" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // Writes a log of one time-stamp frame followed by `beacons` beacons, beacon i carrying i in the
  // 16-bit field at 106, and returns the log's path. With zero beacons the log holds only the time
  // stamp.
  std::string Log(const std::string& name, int beacons, const std::string& time) {
    test::Bytes log = test::Framed(test::TimestampFrame(time));
    for (int i = 0; i < beacons; ++i) {
      test::BeaconBuilder beacon;
      beacon.U16(106, static_cast<unsigned>(i));
      const auto framed = test::Framed(beacon);
      log.insert(log.end(), framed.begin(), framed.end());
    }
    const fs::path path = dir_ / name;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
    return path.string();
  }

  // Reads a file back split at newlines, without the newlines; a missing file gives an empty list.
  std::vector<std::string> Lines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // Clears both captured streams first so that each run's text stands alone. std::get throws if
  // the arguments do not parse, so callers pass only valid command lines.
  ExitStatus Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunDecode(std::get<DecodeOptions>(ParseDecodeOptions(args)), out_, err_);
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// Logs a and b are decoded as one set: a gives records 1 and 2, and b gives records 3 to 5. The
// unreadable log in between is reported and skipped, but it still makes the whole run fail.
TEST_F(DecodeJob, ReadsAllLogsAsOneSetAndGoesOnPastOneThatCannotBeRead) {
  const std::string a = Log("a.kss", 2, "2018-02-21 10:00:00");
  const std::string b = Log("b.kss", 3, "2018-02-21 11:00:00");
  const std::string missing = (dir_ / "missing.kss").string();
  const std::string csv = (dir_ / "all.csv").string();

  EXPECT_EQ(Run({"--csv", csv, "--tlm", (dir_ / "r4.tlm").string(), "--record", "4", a, missing, b}),
            ExitStatus::Failure);
  const auto lines = Lines(csv);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2].substr(0, 27), "2018-02-21 10:00:00;0.00;0.");
  EXPECT_EQ(lines[4].substr(0, 32), "2018-02-21 11:00:00;0.00;0.00;1.");
  EXPECT_NE(err_.str().find(missing + " could not be read: No such file or directory"), std::string::npos);
  // b's report counts its time-stamp frame among its frames: 3 beacons plus 1 time stamp make 4
  // frames.
  EXPECT_NE(err_.str().find(b + ": 4 frames, 3 beacons, 1 time-stamp frames, 0 bytes skipped"), std::string::npos);
  EXPECT_NE(out_.str().find(csv + " has been written"), std::string::npos);
  // Record 4 is the second beacon of b.
  EXPECT_NE(Lines(dir_ / "r4.tlm")[4].find("Boot Counts                     1 "), std::string::npos);
}

TEST_F(DecodeJob, WritesAllThreeBesideTheLastLogOrIntoAFolder) {
  const std::string a = Log("a.kss", 1, "2018-02-21 10:00:00");
  const std::string b = Log("b.pass.kss", 1, "2018-02-21 11:00:00");
  // Without output options, all three files are named after the last log with only its final
  // extension replaced, so b.pass.kss gives b.pass.csv.
  EXPECT_EQ(Run({a, b}), ExitStatus::Success);
  for (const char* name : {"b.pass.csv", "b.pass.tlm", "b.pass.hex"}) {
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  }
  // The hex file has one line per beacon and no header, unlike the CSV.
  EXPECT_EQ(Lines(dir_ / "b.pass.hex").size(), 2u);

  fs::create_directories(dir_ / "out");
  // With --quiet, --out-dir writes into the folder and prints nothing to either stream.
  EXPECT_EQ(Run({"--quiet", "--out-dir", (dir_ / "out").string(), a}), ExitStatus::Success);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "a.csv"));
  EXPECT_EQ(out_.str() + err_.str(), "");
}

TEST_F(DecodeJob, WritesAllThreeBesideALogOfAnyNameLength) {
  // Names near the file system's limit once made the three outputs' shortened
  // temporary names the same, so only the first could be written.
  std::string cjk;
  for (int i = 0; i < 82; ++i) {
    cjk += "\xE5\x8C\x97";  // three bytes each, 250 bytes with ".kss"
  }
  // Both stems run in the same folder, so both sets of outputs accumulate there.
  for (const std::string& stem : {std::string(240, 'L'), cjk}) {
    const std::string log = Log(stem + ".kss", 2, "2018-02-21 10:00:00");
    EXPECT_EQ(Run({log}), ExitStatus::Success) << err_.str();
    for (const char* extension : {".csv", ".tlm", ".hex"}) {
      EXPECT_TRUE(fs::exists(dir_ / (stem + extension))) << stem.size() << extension;
    }
  }
  // Eight entries: the two logs and three outputs for each.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 8) << "no temporary file is left";
}

TEST_F(DecodeJob, RefusesToReplaceALogAndReportsOutputsItCannotWrite) {
  const std::string a = Log("a.kss", 2, "2018-02-21 10:00:00");
  // A hex path with a '.' component still names the log itself, and the run is refused as a usage
  // error.
  EXPECT_EQ(Run({"--hex", (dir_ / "." / "a.kss").string(), a}), ExitStatus::Usage);
  EXPECT_NE(err_.str().find("would replace the log"), std::string::npos);

  const std::string nowhere = (dir_ / "no" / "t.csv").string();
  // An output inside a folder that does not exist cannot be written: the run fails with exactly
  // one line of report.
  EXPECT_EQ(Run({"--csv", nowhere, a}), ExitStatus::Failure);
  EXPECT_EQ(err_.str(), "kittiwake-decode: " + nowhere + " could not be written: No such file or directory\n");

  const std::string tlm = (dir_ / "r.tlm").string();
  // Asking for record 3 of a two-record set fails and leaves no sheet behind.
  EXPECT_EQ(Run({"--tlm", tlm, "--record", "3", a}), ExitStatus::Failure);
  EXPECT_NE(err_.str().find("no record 3 for " + tlm + ": the logs hold 2 records"), std::string::npos);
  EXPECT_FALSE(fs::exists(tlm));
}

TEST_F(DecodeJob, ARunWithoutItsLogsKeepsEarlierOutputs) {
  const std::string pass = Log("pass.kss", 2, "2018-02-21 10:00:00");
  ASSERT_EQ(Run({pass}), ExitStatus::Success);
  // The first run's CSV, a header plus two beacons, is kept to compare against after the failed
  // runs.
  const auto earlier = Lines(dir_ / "pass.csv");
  ASSERT_EQ(earlier.size(), 3u);

  // The log gone, or a folder in its place: nothing is replaced, and the
  // run says so.
  fs::remove(pass);
  // Both a missing path and a folder under the log's name must fail without touching the three
  // earlier outputs.
  for (const bool folder : {false, true}) {
    if (folder) {
      fs::create_directory(pass);
    }
    EXPECT_EQ(Run({pass}), ExitStatus::Failure) << folder;
    EXPECT_NE(err_.str().find("no log could be read: nothing written"), std::string::npos) << err_.str();
    EXPECT_EQ(Lines(dir_ / "pass.csv"), earlier);
    EXPECT_EQ(Lines(dir_ / "pass.hex").size(), 2u);
    EXPECT_TRUE(fs::exists(dir_ / "pass.tlm"));
  }
  // Four entries: the folder now standing in for the log, plus the three outputs.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);  // no temporary left

  // One log of two missing: the other is still decoded and written.
  const std::string other = Log("other.kss", 1, "2018-02-21 11:00:00");
  // With an explicit --csv, the log that can still be read is written on its own: pass.csv now
  // holds a header and other's single beacon.
  EXPECT_EQ(Run({"--csv", (dir_ / "pass.csv").string(), other, pass}), ExitStatus::Failure);
  EXPECT_EQ(Lines(dir_ / "pass.csv").size(), 2u);
}

TEST_F(DecodeJob, ALogWithoutBeaconsIsNoErrorButANamedRecordMustExist) {
  const std::string quiet = Log("quiet.kss", 0, "2018-02-21 10:00:00");
  // Zero beacons still count as success: the CSV keeps only its header and the hex file is
  // written, but the default sheet is skipped with a note.
  EXPECT_EQ(Run({quiet}), ExitStatus::Success);
  EXPECT_EQ(Lines(dir_ / "quiet.csv").size(), 1u);
  EXPECT_TRUE(fs::exists(dir_ / "quiet.hex"));
  EXPECT_FALSE(fs::exists(dir_ / "quiet.tlm"));
  EXPECT_NE(err_.str().find("no record 1 for " + (dir_ / "quiet.tlm").string() +
                            ": the logs hold 0 records, so no sheet was written"),
            std::string::npos)
      << err_.str();

  // Naming a record, or naming the sheet, turns the same absence into a failure.
  EXPECT_EQ(Run({"--record", "1", quiet}), ExitStatus::Failure);
  EXPECT_FALSE(fs::exists(dir_ / "quiet.tlm"));
  EXPECT_EQ(Run({"--tlm", (dir_ / "asked.tlm").string(), quiet}), ExitStatus::Failure);
  EXPECT_NE(err_.str().find("no record 1 for " + (dir_ / "asked.tlm").string() + ": the logs hold 0 records\n"),
            std::string::npos);
  // Three entries show that neither failing run left a sheet or a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);  // log, csv, hex
}

TEST_F(DecodeJob, OneFileForTwoOutputsIsBadUsage) {
  const std::string a = Log("a.kss", 1, "2018-02-21 10:00:00");
  const std::string same = (dir_ / "same.out").string();
  // Outputs count as the same file when their paths resolve alike: equal strings, a '.' component,
  // or /dev/stdout against '-'.
  const std::vector<std::vector<std::string>> cases = {
      {"--csv", same, "--hex", same, a},
      {"--csv", same, "--tlm", (dir_ / "." / "same.out").string(), a},
      {"--tlm", "/dev/stdout", "--hex", "-", a},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), ExitStatus::Usage) << args[1];
    EXPECT_NE(err_.str().find("are the same file"), std::string::npos) << err_.str();
  }
  // The refused runs wrote nothing to the shared path.
  EXPECT_FALSE(fs::exists(same));
  // The null device takes any number of outputs.
  EXPECT_EQ(Run({"--csv", "/dev/null", "--hex", "/dev/null", a}), ExitStatus::Success);
}

}  // namespace
}  // namespace kw::cli
