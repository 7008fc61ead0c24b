// The archive against real databases: SQLite files in a temporary folder,
// and a PostgreSQL server that tests/archive/with_postgres.sh starts (the
// PostgreSQL cases skip, saying why, when it did not).

#include "archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <sstream>

#include "archive_command.h"
#include "archive_options.h"
#include "decode_job.h"
#include "limits_file.h"
#include "log_builder.h"
#include "pass_digest.h"
#include "pass_list.h"
#include "postgres_connection.h"
#include "sqlite_connection.h"
#include "transaction.h"

namespace kw::archive {
namespace {

namespace fs = std::filesystem;
using test::BeaconBuilder;
using test::Bytes;
using test::Concat;
using test::Framed;
using test::TimestampFrame;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A beacon that differs from its neighbours in its uptime counter.
Bytes Beacon(std::uint32_t uptime) { return BeaconBuilder().U32(108, uptime).U16(149, 3000 + uptime); }

Bytes Timed(std::string_view time, const Bytes& beacon) {
  return Concat({Framed(TimestampFrame(time)), Framed(beacon)});
}

// The dump's line of a frame whose bytes stand in the log as `raw`.
std::string HexLine(const Bytes& raw) {
  static const char* digits = "0123456789ABCDEF";
  std::string line = "C0 ";
  for (const std::uint8_t b : raw) {
    line += {digits[b >> 4], digits[b & 15], ' '};
  }
  return line + "C0\r\n";
}

struct Backend {
  std::string Name;
  bool Postgres;
};

class ArchiveTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kw-archive-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!GetParam().Postgres) {
      db_ = (dir_ / "archive.sqlite").string();
      return;
    }
    const char* url = std::getenv("KW_TEST_PG_URL");
    if (url == nullptr) {
      GTEST_SKIP() << "no PostgreSQL server: run through tests/archive/with_postgres.sh";
    }
    // A schema of its own per test, so tests share the server but not tables.
    schema_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
    auto admin = ConnectPostgres(url, "test server");
    admin->Execute("CREATE SCHEMA " + schema_);
    db_ = std::string(url) + "&options=-c%20search_path%3D" + schema_;
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (!schema_.empty()) {
      auto admin = ConnectPostgres(std::getenv("KW_TEST_PG_URL"), "test server");
      admin->Execute("DROP SCHEMA " + schema_ + " CASCADE");
    }
  }

  fs::path Log(const std::string& name, const Bytes& bytes) {
    fs::path path = dir_ / name;
    WriteAll(path, bytes);
    return path;
  }

  struct Run {
    int Status;
    std::string Out;
    std::string Err;
  };

  Run Cli(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--db", db_});
    const auto parsed = ParseArchiveOptions(args);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
      return {2, "", usage->Message};
    }
    std::ostringstream out;
    std::ostringstream err;
    const auto status = RunArchive(std::get<ArchiveOptions>(parsed), out, err);
    return {static_cast<int>(status), out.str(), err.str()};
  }

  std::string Export(std::vector<std::string> extra = {}) {
    const fs::path csv = dir_ / "export.csv";
    std::vector<std::string> args = {"export", "--csv", csv.string(), "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Run run = Cli(args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return ReadAll(csv);
  }

  // The table kittiwake-decode writes for the log.
  std::string Decoded(const fs::path& log) { return DecodedAs(log, &cli::DecodeOptions::CsvPath, "csv"); }

  // The HEX dump `export --hex` writes, with the run's messages.
  std::string HexExport(std::vector<std::string> extra = {}, Run* run = nullptr) {
    const fs::path hex = dir_ / "export.hex";
    std::vector<std::string> args = {"export", "--hex", hex.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Run done = Cli(args);
    EXPECT_EQ(done.Status, 0) << done.Err;
    if (run != nullptr) {
      *run = done;
    }
    return ReadAll(hex);
  }

  // The HEX dump kittiwake-decode writes for the log.
  std::string DecodedHex(const fs::path& log) { return DecodedAs(log, &cli::DecodeOptions::HexPath, "hex"); }

  std::string DecodedAs(const fs::path& log, std::optional<std::string> cli::DecodeOptions::*output,
                        const std::string& extension) {
    cli::DecodeOptions options;
    options.*output = (dir_ / ("decoded." + extension)).string();
    options.Quiet = true;
    options.Logs = {log.string()};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::RunDecode(options, out, err), cli::ExitStatus::Success) << err.str();
    return ReadAll(*(options.*output));
  }

  ArchiveStats Stats() { return Archive::Open(ParseArchiveLocation(db_), Archive::Access::Read)->Stats(); }

  static inline std::atomic<int> counter_{0};
  fs::path dir_;
  std::string db_;
  std::string schema_;
};

TEST_P(ArchiveTest, ImportingALogAgainAddsNothingAndSaysSo) {
  Bytes log;
  for (std::uint32_t i = 0; i < 300; ++i) {
    const std::string time = "2026-03-01 10:" + std::string(i / 60 < 10 ? "0" : "") + std::to_string(i / 60) + ":" +
                             (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    log = Concat({log, Timed(time, Beacon(i))});
  }
  const fs::path pass = Log("pass.kss", log);

  Run first = Cli({"import", "--station", "DL0ABC", pass.string()});
  ASSERT_EQ(first.Status, 0) << first.Err;
  EXPECT_EQ(first.Out, "pass.kss: 300 beacons, 300 new, 0 already in the archive\n");

  // Twice on one connection, as a program that imports as it goes would.
  {
    auto archive = Archive::Open(ParseArchiveLocation(db_), Archive::Access::Import);
    for (int i = 0; i < 2; ++i) {
      auto session = archive->BeginImport("DL0ABC");
      EXPECT_EQ(session->ImportLog(pass).NewBeacons, 0u);
      session->Commit();
    }
  }

  Run again = Cli({"import", "--station", "DL0ABC", pass.string()});
  ASSERT_EQ(again.Status, 0) << again.Err;
  EXPECT_EQ(again.Out, "pass.kss: 300 beacons, 0 new, 300 already in the archive\n");

  // The same log under another name is the same receptions.
  const fs::path copy = Log("sent-twice.kss", log);
  EXPECT_EQ(Cli({"import", "--station", "dl0abc", copy.string()}).Out,
            "sent-twice.kss: 300 beacons, 0 new, 300 already in the archive\n");

  const ArchiveStats stats = Stats();
  EXPECT_EQ(stats.Beacons, 300);
  EXPECT_EQ(stats.Receptions, 300);
  EXPECT_EQ(stats.Stations, 1);
  EXPECT_EQ(stats.FirstReception, "2026-03-01 10:00:00");
  EXPECT_EQ(stats.LastReception, "2026-03-01 10:04:59");
}

// After its commit a session would write outside any transaction: a log
// that failed half-way would be kept half-way.
TEST_P(ArchiveTest, ACommittedSessionImportsNoMore) {
  const fs::path pass = Log("pass.kss", Timed("2026-03-01 10:00:00", Beacon(1)));
  auto archive = Archive::Open(ParseArchiveLocation(db_), Archive::Access::Import);
  auto session = archive->BeginImport("A");
  session->Commit();
  EXPECT_THROW(session->ImportLog(pass), ArchiveError);
  EXPECT_THROW(session->Commit(), ArchiveError);
  session.reset();
  archive.reset();
  EXPECT_EQ(Stats().Beacons, 0);
}

// The golden log's last beacon has a cut-off time text, "2018-02-21 09:1",
// which comes first by time: the lines are compared as a set (header first),
// their order on its own.
std::vector<std::string> SortedLines(const std::string& csv) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.size();) {
    const std::size_t end = csv.find("\r\n", at);
    lines.push_back(csv.substr(at, end - at + 2));
    at = end + 2;
  }
  std::sort(lines.begin() + 1, lines.end());
  return lines;
}

TEST_P(ArchiveTest, ExportWritesTheDecodersTableForTheGoldenLog) {
  const fs::path golden = fs::path(KW_FIXTURES) / "golden.kss";
  ASSERT_EQ(Cli({"import", "--station", "DL0ABC", golden.string()}).Status, 0);
  const std::string csv = Export();
  EXPECT_EQ(SortedLines(csv), SortedLines(ReadAll(fs::path(KW_FIXTURES) / "golden.csv")));
  EXPECT_TRUE(csv.find("\r\n2018-02-21 09:1;") < csv.find("\r\n2018-02-21 09:14:05;")) << csv;
}

TEST_P(ArchiveTest, BeaconHeardByTwoStationsIsStoredOnceWithBothReceptions) {
  const Bytes shared = Beacon(1);
  // Station B heard the shared beacon 3 s before A; A alone heard beacon 2,
  // B alone beacons 3 and 4.
  const fs::path a =
      Log("a.kss", Concat({Timed("2026-03-01 10:00:05", shared), Timed("2026-03-01 10:00:15", Beacon(2))}));
  const fs::path b = Log("b.kss", Concat({Timed("2026-03-01 10:00:02", shared), Timed("2026-03-01 10:00:30", Beacon(3)),
                                          Timed("2026-03-01 09:59:00", Beacon(4))}));
  ASSERT_EQ(Cli({"import", "--station", "A", a.string()}).Status, 0);
  EXPECT_EQ(Cli({"import", "--station", "B", b.string()}).Out, "b.kss: 3 beacons, 2 new, 1 already in the archive\n");

  const ArchiveStats stats = Stats();
  EXPECT_EQ(stats.Beacons, 4);
  EXPECT_EQ(stats.Receptions, 5);
  ASSERT_EQ(stats.PerStation.size(), 2u);
  EXPECT_EQ(stats.PerStation[0].Call, "A");
  EXPECT_EQ(stats.PerStation[0].Beacons, 2);
  EXPECT_EQ(stats.PerStation[0].OnlyHere, 1);
  EXPECT_EQ(stats.PerStation[1].Call, "B");
  EXPECT_EQ(stats.PerStation[1].OnlyHere, 2);

  // One line per beacon, by first reception: 4 (09:59:00), the shared one
  // at B's earlier time, 2, 3.
  const std::string csv = Export();
  std::vector<std::string> times;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    times.push_back(line.substr(0, line.find(';')));
  }
  EXPECT_EQ(times, (std::vector<std::string>{"2026-03-01 09:59:00", "2026-03-01 10:00:02", "2026-03-01 10:00:15",
                                             "2026-03-01 10:00:30"}));

  // Per station, a beacon's time is that station's first reception.
  const std::string onlyA = Export({"--station", "a"});
  EXPECT_NE(onlyA.find("\r\n2026-03-01 10:00:05;"), std::string::npos) << onlyA;
  EXPECT_EQ(onlyA.find("10:00:02"), std::string::npos);
  EXPECT_EQ(std::count(onlyA.begin(), onlyA.end(), '\n'), 3);
}

TEST_P(ArchiveTest, KnownBeaconsAreFoundInALargeImportAndAcrossItsBatches) {
  // A log far larger than the archive, as a first month of logs is: it must
  // still find the beacons the archive has, and those it brought itself
  // earlier in the same import, tens of thousands of frames before.
  const fs::path known =
      Log("known.kss", Concat({Timed("2026-03-01 09:00:00", Beacon(1)), Timed("2026-03-01 11:00:00", Beacon(2))}));
  ASSERT_EQ(Cli({"import", "--station", "A", known.string()}).Status, 0);

  constexpr std::uint32_t kNew = 60'000;
  Bytes big = Concat({Timed("2026-03-01 08:00:00", Beacon(1)),  // earlier than archived
                      Timed("2026-03-01 12:00:00", Beacon(2)),  // later: changes nothing
                      Framed(TimestampFrame("2026-03-01 10:00:07"))});
  for (std::uint32_t i = 0; i < kNew; ++i) {
    const Bytes frame = Framed(Beacon(100 + i));
    big.insert(big.end(), frame.begin(), frame.end());
    if (i == 7) {  // the same reception twice: kept once
      big.insert(big.end(), frame.begin(), frame.end());
    }
  }
  // New in this import, long before; now heard earlier.
  const Bytes late = Timed("2026-03-01 09:30:00", Beacon(101));
  big.insert(big.end(), late.begin(), late.end());
  const fs::path log = Log("big.kss", big);

  const Run run = Cli({"import", "--station", "A", log.string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "big.kss: 60004 beacons, 60000 new, 4 already in the archive\n");
  const Run again = Cli({"import", "--station", "A", log.string()});
  EXPECT_EQ(again.Out, "big.kss: 60004 beacons, 0 new, 60004 already in the archive\n");
  const ArchiveStats stats = Stats();
  EXPECT_EQ(stats.Beacons, 2 + kNew);
  EXPECT_EQ(stats.Receptions, 2 + 60'003);

  const std::string csv = Export();
  std::vector<std::string> times;
  for (std::size_t at = csv.find('\n'); at != std::string::npos && at + 1 < csv.size(); at = csv.find('\n', at + 1)) {
    times.push_back(csv.substr(at + 1, 19));
  }
  ASSERT_EQ(times.size(), 2 + kNew);
  EXPECT_EQ(times[0], "2026-03-01 08:00:00");  // beacon 1, moved earlier
  EXPECT_EQ(times[1], "2026-03-01 09:30:00");  // beacon 101, moved earlier
  EXPECT_EQ(times[2], "2026-03-01 10:00:07");
  EXPECT_EQ(times.back(), "2026-03-01 11:00:00");  // beacon 2, as it was

  if (!GetParam().Postgres) {
    // The key index a large import sets aside is back.
    auto db = OpenSqlite(db_, OpenMode::ReadOnly, std::chrono::milliseconds(0));
    auto index = db->Prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    index->BindText(1, "beacon_by_key");
    EXPECT_TRUE(index->Next());
  }
}

TEST_P(ArchiveTest, TimeBoundsSelectByFirstReceptionInclusively) {
  const fs::path log =
      Log("days.kss", Concat({Timed("2026-02-28 23:59:59", Beacon(1)), Timed("2026-03-01 00:00:00", Beacon(2)),
                              Timed("2026-03-01 23:59:59", Beacon(3)), Timed("2026-03-02 00:00:00", Beacon(4))}));
  ASSERT_EQ(Cli({"import", "--station", "A", log.string()}).Status, 0);
  const auto lines = [&](const std::vector<std::string>& bounds) {
    const std::string csv = Export(bounds);
    return std::count(csv.begin(), csv.end(), '\n') - 1;
  };
  EXPECT_EQ(lines({"--from", "2026-03-01", "--to", "2026-03-01"}), 2);
  EXPECT_EQ(lines({"--from", "2026-03-01 00:00:01"}), 2);
  EXPECT_EQ(lines({"--to", "2026-02-28T23:59"}), 1);
  EXPECT_EQ(lines({}), 4);
}

TEST_P(ArchiveTest, OddTimeBytesAndFramesThatAreNotBeaconsSurvive) {
  // A time-stamp with a byte above 127 and a NUL, a beacon before any time,
  // a short frame and an empty one.
  const std::string oddTime("2026-03-01 10:00:0\xE9", 19);
  const Bytes other = {0x00, 0x01, 0xC0, 0xDB, 0x41};
  const fs::path log = Log("odd.kss", Concat({Framed(Beacon(7)), Timed(oddTime, Beacon(8)), Framed(other), Framed({}),
                                              Timed(std::string("2026\0x", 6), Beacon(9))}));
  const Run run = Cli({"import", "--station", "A", log.string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "odd.kss: 3 beacons, 3 new, 0 already in the archive\n");
  EXPECT_EQ(Export(), Decoded(log));

  EXPECT_EQ(Cli({"import", "--station", "A", log.string()}).Status, 0);
  const ArchiveStats stats = Stats();
  EXPECT_EQ(stats.Receptions, 5);
  EXPECT_EQ(stats.OtherFrames, 2);
}

TEST_P(ArchiveTest, HexHasTheDecodersLineForEveryFrame) {
  // Frames before any time stamp; a beacon with bytes that need escapes;
  // other frames between beacons of the same second, which keep their
  // places; an empty frame; a frame cut off by the end of the log.
  const Bytes escapes = BeaconBuilder().Byte(110, 0xC0).Byte(111, 0xDB);
  const Bytes shortFrame = {0x00, 0x01, 0x02};
  const Bytes escapedFrame = {0x10, 0xC0, 0xDB, 0x41};
  const fs::path log = Log(
      "mixed.kss", Concat({Framed({0x00, 0x99}), Framed(Beacon(1)), Timed("2026-03-01 10:00:00", Beacon(2)),
                           Framed(shortFrame), Framed(escapes), Framed({}), Timed("2026-03-01 10:00:01", escapedFrame),
                           Framed(Beacon(3)), Timed("2026-03-01 10:00:02", Beacon(4)), Bytes{0x00, 0x55, 0x66}}));
  const Run imported = Cli({"import", "--station", "A", log.string()});
  ASSERT_EQ(imported.Status, 0) << imported.Err;

  Run run;
  const std::string hex = HexExport({}, &run);
  EXPECT_EQ(hex, DecodedHex(log));
  EXPECT_EQ(std::count(hex.begin(), hex.end(), '\n'), 10);
  EXPECT_NE(run.Out.find("5 beacons and 5 other frames exported to "), std::string::npos) << run.Out;

  // The table beside it is the decoder's, untouched by the other frames.
  const fs::path csv = dir_ / "both.csv";
  const fs::path both = dir_ / "both.hex";
  const Run twice = Cli({"export", "--csv", csv.string(), "--hex", both.string()});
  ASSERT_EQ(twice.Status, 0) << twice.Err;
  EXPECT_EQ(twice.Out, "5 beacons exported to " + csv.string() + " and " + both.string() + ", 5 other frames to " +
                           both.string() + "\n");
  EXPECT_EQ(ReadAll(csv), Decoded(log));
  EXPECT_EQ(ReadAll(dir_ / "both.hex"), hex);
}

TEST_P(ArchiveTest, HexOfMoreFramesThanABatchIsTheDecoders) {
  // The beacons and the other frames are read in batches, side by side;
  // here both streams run over several of them.
  Bytes log;
  for (std::uint32_t i = 0; i < 2100; ++i) {
    char time[20];
    std::snprintf(time, sizeof time, "2026-03-01 %02u:%02u:%02u", i / 3600, i / 60 % 60, i % 60);
    log = Concat({log, Timed(time, Beacon(i))});
    if (i % 16 == 0) {
      log = Concat({log, Framed({0x00, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)})});
    }
  }
  const fs::path pass = Log("long.kss", log);
  ASSERT_EQ(Cli({"import", "--station", "A", pass.string()}).Status, 0);
  EXPECT_EQ(HexExport(), DecodedHex(pass));
}

TEST_P(ArchiveTest, HexSelectsOtherFramesAsItSelectsBeacons) {
  // Station B heard frame o1 a minute before A; A alone heard o2, B alone
  // o3, and o3 was heard in the same second as beacon 2, after it.
  const Bytes o1 = {0x00, 0x11};
  const Bytes o2 = {0x00, 0x22};
  const Bytes o3 = {0x00, 0x33};
  const fs::path a = Log("a.kss", Concat({Timed("2026-03-01 10:00:00", Beacon(1)), Framed(o1),
                                          Timed("2026-03-01 10:00:10", o2), Timed("2026-03-01 10:00:10", o2)}));
  const fs::path b =
      Log("b.kss", Concat({Timed("2026-03-01 09:59:00", o1), Timed("2026-03-01 10:00:20", Beacon(2)), Framed(o3)}));
  ASSERT_EQ(Cli({"import", "--station", "A", a.string()}).Status, 0);
  ASSERT_EQ(Cli({"import", "--station", "B", b.string()}).Status, 0);

  const auto lines = [](std::initializer_list<Bytes> frames) {
    std::string text;
    for (const Bytes& frame : frames) {
      text += HexLine(test::Escape(frame));
    }
    return text;
  };
  // Each frame once, where it was first received.
  EXPECT_EQ(HexExport(), lines({o1, Beacon(1), o2, Beacon(2), o3}));
  // By A's receptions alone o1 comes at 10:00:00, with beacon 1, which the
  // archive received before it.
  EXPECT_EQ(HexExport({"--station", "A"}), lines({Beacon(1), o1, o2}));
  EXPECT_EQ(HexExport({"--from", "2026-03-01 10:00:05"}), lines({o2, Beacon(2), o3}));
  EXPECT_EQ(HexExport({"--station", "B", "--to", "2026-03-01 09:59"}), lines({o1}));
  EXPECT_EQ(HexExport({"--station", "C"}), "");
}

TEST_P(ArchiveTest, HexOfAFrameLongerThanTheArchiveHoldsIsCutAndSaysSo) {
  Bytes huge(70'000, 0x41);
  huge[0] = 0x00;
  const fs::path log =
      Log("huge.kss", Concat({Timed("2026-03-01 10:00:00", huge), Timed("2026-03-01 10:00:01", Beacon(1))}));
  ASSERT_EQ(Cli({"import", "--station", "A", log.string()}).Status, 0);
  Run run;
  const std::string hex = HexExport({}, &run);
  const Bytes held(huge.begin(), huge.begin() + 65'536);
  EXPECT_EQ(hex, HexLine(held) + HexLine(test::Escape(Beacon(1))));
  EXPECT_NE(run.Err.find("1 frame longer than 65536 bytes is written cut to the first 65536 "
                         "bytes, which is what the archive keeps of it"),
            std::string::npos)
      << run.Err;
}

// Another station's frame export with lines that hold no frame (a header
// in Latin-1, what a crash left): the rest is imported, and those lines are
// told as kittiwake-decode tells them, per log, beside an unchanged summary.
TEST_P(ArchiveTest, LinesThatHoldNoFrameAreToldAndTheRestIsImported) {
  const auto line = [](std::string_view time, const Bytes& beacon) {
    static const char* digits = "0123456789ABCDEF";
    std::string text = std::string(time) + "|";
    for (std::size_t i = 1; i < beacon.size(); ++i) {  // without the command byte
      text += {digits[beacon[i] >> 4], digits[beacon[i] & 15]};
    }
    return text + "\n";
  };
  const std::string text = "# Station M\xFCnchen\n" + line("2024-05-01 10:00:00", Beacon(1)) + std::string(8, '\0') +
                           "\n" + line("2024-05-01 10:00:10", Beacon(2));
  const fs::path log = Log("export.txt", Bytes(text.begin(), text.end()));
  std::string many = line("2024-05-01 11:00:00", Beacon(3));
  for (int i = 0; i < 25; ++i) {
    many += "garbage\n";
  }
  const fs::path other = Log("other.txt", Bytes(many.begin(), many.end()));

  const Run run = Cli({"import", "--station", "A", log.string(), other.string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::string expected = "kittiwake-archive: " + log.string() + ":1: not a frame line\n" +
                         "kittiwake-archive: " + log.string() + ":3: not a frame line\n";
  for (int i = 2; i <= 21; ++i) {
    expected += "kittiwake-archive: " + other.string() + ":" + std::to_string(i) + ": not a frame line\n";
  }
  expected += "kittiwake-archive: ... and 5 more lines that are not frame lines\n";
  EXPECT_EQ(run.Err, expected);
  EXPECT_EQ(run.Out,
            "export.txt: 2 beacons, 2 new, 0 already in the archive\n"
            "other.txt: 1 beacons, 1 new, 0 already in the archive\n");
  EXPECT_EQ(Stats().Beacons, 3);
}

TEST_P(ArchiveTest, ALogThatCannotBeReadLeavesTheArchiveAsItWas) {
  const fs::path good = Log("good.kss", Timed("2026-03-01 10:00:00", Beacon(1)));
  ASSERT_EQ(Cli({"import", "--station", "A", good.string()}).Status, 0);
  const fs::path more = Log("more.kss", Timed("2026-03-01 11:00:00", Beacon(2)));
  const Run run = Cli({"import", "--station", "B", more.string(), (dir_ / "missing.kss").string()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("missing.kss could not be read: No such file or directory"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("nothing was imported"), std::string::npos);
  const ArchiveStats stats = Stats();
  EXPECT_EQ(stats.Beacons, 1);
  EXPECT_EQ(stats.Stations, 1);
}

// A beacon with the fields the pass tests look at: the uptime and boot
// counters and the solar voltage's raw reading.
Bytes PassBeacon(std::uint32_t uptime, unsigned boots, unsigned solarRaw) {
  return BeaconBuilder().U32(108, uptime).U16(106, boots).U16(129, solarRaw);
}

TEST_P(ArchiveTest, PassesAreRunsOfBeaconsOverEveryStationOrOne) {
  const Bytes heardTwice = PassBeacon(130, 5, 100);
  Run run = Cli({"import", "--station", "A",
                 Log("a.kss", Concat({Timed("2026-03-01 10:00:00", PassBeacon(100, 5, 100)),
                                      Timed("2026-03-01 10:00:30", heardTwice),
                                      Timed("2026-03-01 11:00:00", PassBeacon(3700, 5, 100)),
                                      // nine minutes later: the same pass under the default gap
                                      Timed("2026-03-01 11:09:00", PassBeacon(4240, 5, 100))}))
                     .string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  run = Cli({"import", "--station", "B",
             Log("b.kss", Concat({Framed(PassBeacon(1, 1, 1)), Timed("2026-03-01 10:00:40", heardTwice),
                                  Timed("2026-03-01 12:00:00", PassBeacon(7300, 5, 100))}))
                 .string()});
  ASSERT_EQ(run.Status, 0) << run.Err;

  auto archive = Archive::Open(ParseArchiveLocation(db_), Archive::Access::Read);
  const auto summary = [](const std::vector<Pass>& passes) {
    std::vector<std::string> lines;
    lines.reserve(passes.size());
    for (const Pass& pass : passes) {
      lines.push_back(std::to_string(pass.Number) + " " + pass.Start + " " + pass.End + " " +
                      std::to_string(pass.Beacons));
    }
    return lines;
  };
  using Lines = std::vector<std::string>;
  // The undated beacon belongs to no pass; the beacon both heard counts once,
  // at its first reception.
  EXPECT_EQ(summary(ListPasses(archive->Connection(), kDefaultPassGap)),
            (Lines{"1 2026-03-01 10:00:00 2026-03-01 10:00:30 2", "2 2026-03-01 11:00:00 2026-03-01 11:09:00 2",
                   "3 2026-03-01 12:00:00 2026-03-01 12:00:00 1"}));
  EXPECT_EQ(summary(ListPasses(archive->Connection(), std::chrono::minutes(5))).size(), 4U);
  EXPECT_EQ(summary(ListPasses(archive->Connection(), kDefaultPassGap, "B")),
            (Lines{"1 2026-03-01 10:00:40 2026-03-01 10:00:40 1", "2 2026-03-01 12:00:00 2026-03-01 12:00:00 1"}));
  EXPECT_TRUE(ListPasses(archive->Connection(), kDefaultPassGap, "NOBODY").empty());

  run = Cli({"passes", "--format", "markdown"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("| 2 | 2026-03-01 11:00:00 | 2026-03-01 11:09:00 | 9 min 0 s | 2 |"), std::string::npos)
      << run.Out;
  run = Cli({"digest", "--pass", "4"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("there is no pass 4"), std::string::npos) << run.Err;
}

TEST_P(ArchiveTest, ADigestTellsRebootsResetsAndValuesUnusualForThePassesBefore) {
  // Five passes an hour apart; the last one reboots (the boot counter
  // jumps, the uptime starts again) and sees the sun.
  Bytes log;
  std::uint32_t uptime = 1000;
  for (int pass = 0; pass < 4; ++pass) {
    for (int beacon = 0; beacon < 3; ++beacon) {
      const std::string time = "2026-03-01 0" + std::to_string(pass) + ":00:" + std::to_string(10 + beacon * 10);
      log = Concat({log, Timed(time, PassBeacon(uptime += 10, 7, 100 + static_cast<unsigned>(beacon)))});
    }
  }
  log = Concat({log, Timed("2026-03-01 04:00:10", PassBeacon(uptime + 10, 7, 101)),
                Timed("2026-03-01 04:00:20", PassBeacon(5, 8, 900)),
                Timed("2026-03-01 04:00:30", PassBeacon(15, 8, 100))});
  Run run = Cli({"import", "--station", "A", Log("passes.kss", log).string()});
  ASSERT_EQ(run.Status, 0) << run.Err;

  auto archive = Archive::Open(ParseArchiveLocation(db_), Archive::Access::Read);
  const auto passes = ListPasses(archive->Connection(), kDefaultPassGap);
  ASSERT_EQ(passes.size(), 5U);
  const PassDigest digest = DigestPass(archive->Connection(), passes, 4);
  ASSERT_TRUE(digest.Previous.has_value());
  EXPECT_EQ(digest.Previous->Number, 4);
  EXPECT_EQ(digest.Stations, std::vector<std::string>{"A"});
  EXPECT_EQ(digest.HistoryPasses, 4);
  const int boots = 2;
  const int up = 3;
  const int solar = 12;
  EXPECT_EQ(digest.Now[up].Min, 5);
  EXPECT_EQ(digest.Now[up].Max, uptime + 10);
  EXPECT_EQ(digest.Now[up].Last, 15);
  EXPECT_EQ(digest.Before[up].Last, uptime);
  for (const CounterChange& change : digest.Counters) {
    if (change.Channel == boots) {
      EXPECT_EQ(change.Reboots, 1);
      EXPECT_EQ(change.Delta, 1.0);
    } else if (change.Channel == up) {
      EXPECT_EQ(change.Resets, 1);
    } else {
      EXPECT_EQ(change.Resets + change.Reboots, 0) << change.Channel;
    }
  }
  // Only the solar voltage left its band: the counters are not judged as
  // values, and a channel that never changed is no news.
  ASSERT_EQ(digest.Unusual.size(), 1U);
  EXPECT_EQ(digest.Unusual[0].Channel, solar);
  EXPECT_EQ(digest.Unusual[0].Value, digest.Now[solar].Max);
  EXPECT_LT(digest.Unusual[0].High, digest.Now[solar].Max);

  // Judged by limit set, the sunlit beacon has no pass of its set before
  // it to be unusual against, and the others are usual for theirs.
  auto bySet = limits::ParseLimits("[set.sunlit]\nwhen = \"Solar Volt > 2.0\"\n", "sets.toml");
  ASSERT_TRUE(std::holds_alternative<limits::LimitModel>(bySet)) << Describe(std::get<Problem>(bySet));
  EXPECT_TRUE(DigestPass(archive->Connection(), passes, 4, kDefaultHistoryPasses, &std::get<limits::LimitModel>(bySet))
                  .Unusual.empty());

  // Too few passes before it: nothing is judged unusual.
  const PassDigest early = DigestPass(archive->Connection(), passes, 2);
  EXPECT_EQ(early.HistoryPasses, 2);
  EXPECT_TRUE(early.Unusual.empty());
  EXPECT_FALSE(DigestPass(archive->Connection(), passes, 0).Previous.has_value());

  // Under limits: the solar voltage's excursion is raised and cleared in
  // the pass; the boot count, out of bounds since before it, stands and is
  // no news.
  auto model = limits::ParseLimits("[channel.\"Solar Volt\"]\nyellow_high = 2.0\n[channel.boot_counts]\nred_high = 6\n",
                                   "test.toml");
  ASSERT_TRUE(std::holds_alternative<limits::LimitModel>(model));
  const PassAlarms alarms = AlarmsOfPass(archive->Connection(), passes, 4, std::get<limits::LimitModel>(model));
  ASSERT_EQ(alarms.Raised.size(), 1U);
  EXPECT_EQ(alarms.Raised[0].Channel, solar);
  EXPECT_EQ(alarms.Raised[0].State, limits::LimitState::YellowHigh);
  EXPECT_EQ(alarms.Raised[0].Time, "2026-03-01 04:00:20");
  ASSERT_EQ(alarms.Cleared.size(), 1U);
  EXPECT_EQ(alarms.Cleared[0].Time, "2026-03-01 04:00:30");
  ASSERT_EQ(alarms.Standing.size(), 1U);
  EXPECT_EQ(alarms.Standing[0].Channel, boots);
  EXPECT_EQ(alarms.Standing[0].Time, "2026-03-01 03:00:10");

  run = Cli({"digest", "--format", "json"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("\"reboots\": 1"), std::string::npos) << run.Out;
  run = Cli({"digest", "--latest"});
  EXPECT_NE(run.Out.find("Solar Volt: "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("1 reboot"), std::string::npos) << run.Out;
}

TEST_P(ArchiveTest, LimitsKeptInTheArchiveJudgeItsHistoryAndAcknowledgementsStay) {
  // The solar voltage's raw reading 900 (4.4 V) at 10:00:20, back at 10:00:30.
  Run run = Cli({"import", "--station", "A",
                 Log("day.kss", Concat({Timed("2026-03-01 10:00:10", PassBeacon(10, 1, 100)),
                                        Timed("2026-03-01 10:00:20", PassBeacon(20, 1, 900)),
                                        Timed("2026-03-01 10:00:30", PassBeacon(30, 1, 100))}))
                     .string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  run = Cli({"alarms"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("keeps no limits"), std::string::npos) << run.Err;

  const auto keep = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return Cli({"limits", "--set", (dir_ / name).string()});
  };
  run = keep("bad.toml", "[channel.nonsense]\nred_low = 1\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("bad.toml:1"), std::string::npos) << run.Err;
  run = keep("solar.toml", "[channel.\"Solar Volt\"]\nyellow_high = 2.0\n");
  ASSERT_EQ(run.Status, 0) << run.Err;

  run = Cli({"alarms", "--format", "json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("\"time\": \"2026-03-01 10:00:20\""), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"time\": \"2026-03-01 10:00:30\""), std::string::npos) << run.Out;
  run = Cli({"ack", "--channel", "solar_volt", "--at", "2026-03-01 10:00:20", "--by", "OPS"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  run = Cli({"alarms"});
  EXPECT_NE(run.Out.find("acknowledged: OPS at "), std::string::npos) << run.Out;

  // Other limits judge the same history again: no alarm under a higher
  // bound; the acknowledgement waits for an alarm raised at its time.
  run = keep("solar.toml", "[channel.\"Solar Volt\"]\nyellow_high = 5.0\n");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Cli({"alarms"}).Out, "no alarms\n");
  run = Cli({"limits", "--clear"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(Cli({"limits"}).Out.find("keeps no limits"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Databases, ArchiveTest, ::testing::Values(Backend{"Sqlite", false}, Backend{"Postgres", true}),
                         [](const auto& param) { return param.param.Name; });

// --- Transactions ------------------------------------------------------------

class TransactionTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!GetParam().Postgres) {
      path_ = fs::temp_directory_path() / ("kw-transaction-" + std::to_string(::getpid()) + ".sqlite");
      fs::remove(path_);
      db_ = OpenSqlite(path_.string(), OpenMode::ReadWrite, std::chrono::milliseconds(0));
      return;
    }
    url_ = std::getenv("KW_TEST_PG_URL") != nullptr ? std::getenv("KW_TEST_PG_URL") : "";
    if (url_.empty()) {
      GTEST_SKIP() << "no PostgreSQL server: run through tests/archive/with_postgres.sh";
    }
    schema_ = "tx" + std::to_string(::getpid());
    ConnectPostgres(url_, "test server")->Execute("CREATE SCHEMA " + schema_);
    db_ = ConnectPostgres(url_ + "&options=-c%20search_path%3D" + schema_, "test server");
  }
  void TearDown() override {
    db_.reset();
    if (!path_.empty()) {
      fs::remove(path_);
    }
    if (!schema_.empty()) {
      ConnectPostgres(url_, "test server")->Execute("DROP SCHEMA " + schema_ + " CASCADE");
    }
  }

  std::vector<std::int64_t> Kept() {
    std::vector<std::int64_t> values;
    auto query = db_->Prepare("SELECT v FROM t ORDER BY v");
    while (query->Next()) {
      values.push_back(query->Int(0));
    }
    return values;
  }

  fs::path path_;
  std::string url_;
  std::string schema_;
  std::unique_ptr<SqlConnection> db_;
};

TEST_P(TransactionTest, OnlyACommittedTransactionIsKept) {
  db_->Execute("CREATE TABLE t (v BIGINT)");
  struct Abandoned {};
  try {
    const Transaction transaction(*db_, TransactionKind::Write);
    db_->Execute("INSERT INTO t VALUES (1)");
    throw Abandoned{};
  } catch (const Abandoned&) {
  }
  // A statement the database refuses leaves a server's transaction unusable
  // until it ends: the rollback must still end it.
  try {
    const Transaction transaction(*db_, TransactionKind::Write);
    db_->Execute("INSERT INTO t VALUES (2)");
    db_->Execute("INSERT INTO no_such_table VALUES (3)");
    ADD_FAILURE() << "the database took a row for a missing table";
  } catch (const ArchiveError&) {
  }
  {
    const Transaction leftWithoutCommit(*db_, TransactionKind::Write);
    db_->Execute("INSERT INTO t VALUES (4)");
  }
  {
    Transaction transaction(*db_, TransactionKind::Write);
    db_->Execute("INSERT INTO t VALUES (5)");
    transaction.Commit();
  }
  EXPECT_EQ(Kept(), std::vector<std::int64_t>{5});
}

TEST_P(TransactionTest, AReadingTransactionWritesNothing) {
  db_->Execute("CREATE TABLE t (v BIGINT)");
  {
    const Transaction reading(*db_, TransactionKind::Read);
    try {
      db_->Execute("INSERT INTO t VALUES (1)");  // refused by a server, undone by SQLite
    } catch (const ArchiveError&) {
    }
  }
  EXPECT_EQ(Kept(), std::vector<std::int64_t>{});
}

INSTANTIATE_TEST_SUITE_P(Databases, TransactionTest,
                         ::testing::Values(Backend{"Sqlite", false}, Backend{"Postgres", true}),
                         [](const auto& param) { return param.param.Name; });

// --- SQLite files that are not (good) archives --------------------------------

class SqliteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kw-archive-file-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_ = dir_ / "pass.kss";
    WriteAll(log_, Timed("2026-03-01 10:00:00", Beacon(1)));
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(const std::vector<std::string>& args, std::string& err) {
    const auto parsed = ParseArchiveOptions(args);
    std::ostringstream out;
    std::ostringstream errors;
    const auto status = RunArchive(std::get<ArchiveOptions>(parsed), out, errors);
    err = errors.str();
    return static_cast<int>(status);
  }

  fs::path dir_;
  fs::path log_;
};

TEST_F(SqliteFileTest, FilesThatAreNotArchivesAreRefusedAndLeftAlone) {
  const fs::path junk = dir_ / "junk.sqlite";
  WriteAll(junk, Bytes(4096, 0x5A));
  {
    auto other = OpenSqlite((dir_ / "other.sqlite").string(), OpenMode::ReadWrite, std::chrono::milliseconds(0));
    other->Execute("CREATE TABLE notes (text TEXT)");
  }
  for (const fs::path& file : {junk, dir_ / "other.sqlite"}) {
    const std::string before = ReadAll(file);
    for (const char* command : {"import", "stats"}) {
      std::string err;
      std::vector<std::string> args = {command, "--db", file.string()};
      if (std::string_view(command) == "import") {
        args.insert(args.end(), {"--station", "A", log_.string()});
      }
      EXPECT_EQ(Run(args, err), 1) << command;
      EXPECT_NE(err.find(file.string() + " is not a kittiwake archive"), std::string::npos) << err;
    }
    EXPECT_EQ(ReadAll(file), before);
  }
}

TEST_F(SqliteFileTest, MissingArchiveIsNotCreatedByReading) {
  std::string err;
  const fs::path missing = dir_ / "none.sqlite";
  EXPECT_EQ(Run({"stats", "--db", missing.string()}, err), 1);
  EXPECT_NE(err.find("none.sqlite could not be opened: No such file or directory"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(missing));
  // A first import that fails leaves no archive (the file stays: another
  // import may have opened it meanwhile), and the next one starts afresh.
  EXPECT_EQ(Run({"import", "--db", missing.string(), "--station", "A", (dir_ / "gone.kss").string()}, err), 1);
  EXPECT_EQ(Run({"stats", "--db", missing.string()}, err), 1);
  EXPECT_NE(err.find("holds no archive"), std::string::npos) << err;
  EXPECT_EQ(Run({"import", "--db", missing.string(), "--station", "A", log_.string()}, err), 0) << err;
}

TEST_F(SqliteFileTest, ImportWaitsForAnotherImportThenGivesUp) {
  const std::string db = (dir_ / "a.sqlite").string();
  std::string err;
  ASSERT_EQ(Run({"import", "--db", db, "--station", "A", log_.string()}, err), 0) << err;
  auto other = OpenSqlite(db, OpenMode::ReadWrite, std::chrono::milliseconds(0));
  other->Execute("BEGIN IMMEDIATE");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"import", "--db", db, "--wait", "0.3", "--station", "B", log_.string()}, err), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_NE(err.find(db + " is locked by another import: gave up after 0.3 s"), std::string::npos) << err;
  other->Execute("ROLLBACK");
  EXPECT_EQ(Run({"import", "--db", db, "--station", "B", log_.string()}, err), 0) << err;
}

// A reader in the middle of its reading (the window, an export, stats) as a
// second connection of its own.
class HeldReading {
 public:
  explicit HeldReading(const std::string& db) : db_(OpenSqlite(db, OpenMode::ReadOnly, std::chrono::milliseconds(0))) {
    db_->Execute("BEGIN");
    count_ = db_->Prepare("SELECT count(*) FROM beacon");
  }
  ~HeldReading() { db_->Execute("COMMIT"); }
  HeldReading(const HeldReading&) = delete;
  HeldReading& operator=(const HeldReading&) = delete;
  std::int64_t Beacons() {
    const std::int64_t n = count_->Next() ? count_->Int(0) : -1;
    count_->Reset();
    return n;
  }

 private:
  std::unique_ptr<SqlConnection> db_;
  std::unique_ptr<SqlStatement> count_;
};

std::string JournalMode(const std::string& db) {
  auto query = OpenSqlite(db, OpenMode::ReadOnly, std::chrono::milliseconds(0))->Prepare("PRAGMA journal_mode");
  return query->Next() ? std::string(query->Text(0)) : "";
}

TEST_F(SqliteFileTest, ImportGoesOnWhileAReaderHoldsItsTransactionOpen) {
  const std::string db = (dir_ / "a.sqlite").string();
  std::string err;
  ASSERT_EQ(Run({"import", "--db", db, "--station", "A", log_.string()}, err), 0) << err;
  EXPECT_EQ(JournalMode(db), "wal") << "a new archive switches once its first import is in";
  const fs::path more = dir_ / "more.kss";
  WriteAll(more, Timed("2026-03-01 11:00:00", Beacon(2)));
  {
    HeldReading reader(db);
    ASSERT_EQ(reader.Beacons(), 1);
    EXPECT_EQ(Run({"import", "--db", db, "--wait", "0.3", "--station", "B", more.string()}, err), 0) << err;
    EXPECT_EQ(Run({"stats", "--db", db}, err), 0) << err;
    EXPECT_EQ(reader.Beacons(), 1) << "the reader's transaction sees the archive as it began";
  }
  EXPECT_EQ(Archive::Open(ParseArchiveLocation(db), Archive::Access::Read)->Stats().Beacons, 2);
}

// Archives were made with a rollback journal, in which a reader holds off
// the commit: the first import that has the archive to itself switches it.
TEST_F(SqliteFileTest, AnArchiveOfTheOldModeIsSwitchedByTheNextImportThatCan) {
  const std::string db = (dir_ / "a.sqlite").string();
  std::string err;
  ASSERT_EQ(Run({"import", "--db", db, "--station", "A", log_.string()}, err), 0) << err;
  OpenSqlite(db, OpenMode::ReadWrite, std::chrono::milliseconds(0))->Execute("PRAGMA journal_mode = DELETE");
  ASSERT_EQ(JournalMode(db), "delete");
  const fs::path more = dir_ / "more.kss";
  WriteAll(more, Timed("2026-03-01 11:00:00", Beacon(2)));
  {
    HeldReading reader(db);
    ASSERT_EQ(reader.Beacons(), 1);
    EXPECT_EQ(Run({"import", "--db", db, "--wait", "0.3", "--station", "B", more.string()}, err), 1);
    EXPECT_NE(err.find(db + " is locked by another connection: gave up after 0.3 s\n"), std::string::npos) << err;
    EXPECT_NE(err.find("nothing was imported"), std::string::npos) << err;
  }
  EXPECT_EQ(Archive::Open(ParseArchiveLocation(db), Archive::Access::Read)->Stats().Beacons, 1);
  ASSERT_EQ(Run({"import", "--db", db, "--station", "B", more.string()}, err), 0) << err;
  EXPECT_EQ(JournalMode(db), "wal");
  const fs::path third = dir_ / "third.kss";
  WriteAll(third, Timed("2026-03-01 12:00:00", Beacon(3)));
  HeldReading reader(db);
  ASSERT_EQ(reader.Beacons(), 2);
  EXPECT_EQ(Run({"import", "--db", db, "--wait", "0.3", "--station", "C", third.string()}, err), 0) << err;
}

TEST_F(SqliteFileTest, ArchiveOfAnotherFormatIsNamed) {
  const std::string db = (dir_ / "a.sqlite").string();
  std::string err;
  ASSERT_EQ(Run({"import", "--db", db, "--station", "A", log_.string()}, err), 0) << err;
  OpenSqlite(db, OpenMode::ReadWrite, std::chrono::milliseconds(0))
      ->Execute("UPDATE archive_info SET value = '9' WHERE key = 'schema_version'");
  EXPECT_EQ(Run({"stats", "--db", db}, err), 1);
  EXPECT_NE(err.find("has archive format 9, which this program (format 1) does not know"), std::string::npos) << err;
}

TEST_F(SqliteFileTest, ExportNeverReplacesTheArchive) {
  const std::string db = (dir_ / "a.sqlite").string();
  std::string err;
  ASSERT_EQ(Run({"import", "--db", db, "--station", "A", log_.string()}, err), 0) << err;
  const std::string before = ReadAll(db);
  EXPECT_EQ(Run({"export", "--db", "sqlite:" + db, "--csv", db}, err), 2);
  EXPECT_NE(err.find("is the archive itself"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(db), before);
}

// --- PostgreSQL servers that cannot be used ------------------------------------

TEST(PostgresServer, ServerDownOrLoginRefusedIsSaidWithoutThePassword) {
  const char* down = std::getenv("KW_TEST_PG_DOWN_URL");
  const char* login = std::getenv("KW_TEST_PG_LOGIN_URL");
  if (down == nullptr || login == nullptr) {
    GTEST_SKIP() << "no PostgreSQL server: run through tests/archive/with_postgres.sh";
  }
  struct Case {
    std::string Url;
    std::string Says;
  };
  std::string wrong = login;
  wrong.insert(wrong.find("://") + 3, "kw_login:not-the-password@");
  for (const Case& c : {Case{down, "could not connect"}, Case{wrong, "password authentication failed"}}) {
    for (const char* command : {"stats", "import"}) {
      std::vector<std::string> args = {command, "--db", c.Url};
      if (std::string_view(command) == "import") {
        args.insert(args.end(), {"--station", "A", "/nonexistent.kss"});
      }
      std::ostringstream out;
      std::ostringstream err;
      const auto status = RunArchive(std::get<ArchiveOptions>(ParseArchiveOptions(args)), out, err);
      EXPECT_EQ(status, ExitStatus::Failure);
      EXPECT_NE(err.str().find(c.Says), std::string::npos) << err.str();
      EXPECT_NE(err.str().find(WithoutPassword(c.Url)), std::string::npos) << err.str();
      EXPECT_EQ(err.str().find("not-the-password"), std::string::npos) << err.str();
    }
  }
}

TEST(PostgresServer, ImportWaitsForAnotherImportThenGivesUp) {
  const char* url = std::getenv("KW_TEST_PG_URL");
  if (url == nullptr) {
    GTEST_SKIP() << "no PostgreSQL server: run through tests/archive/with_postgres.sh";
  }
  const std::string schema = "lock" + std::to_string(::getpid());
  auto admin = ConnectPostgres(url, "test server");
  admin->Execute("CREATE SCHEMA " + schema);
  const std::string db = std::string(url) + "&options=-c%20search_path%3D" + schema;
  auto archive = Archive::Open(ParseArchiveLocation(db), Archive::Access::Import);
  auto holding = archive->BeginImport("A");
  auto second = Archive::Open(ParseArchiveLocation(db), Archive::Access::Import, std::chrono::milliseconds(300));
  try {
    second->BeginImport("B");
    ADD_FAILURE() << "the second import did not wait";
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::Locked);
    EXPECT_NE(std::string(error.what()).find("is locked by another import: gave up after 0.3 s"), std::string::npos)
        << error.what();
  }
  holding.reset();
  archive.reset();
  second.reset();
  admin->Execute("DROP SCHEMA " + schema + " CASCADE");
}

// --wait 0 gives up at once: the server's lock_timeout of 0 would wait for
// ever.
TEST(PostgresServer, ImportThatMayNotWaitGivesUpAtOnce) {
  const char* url = std::getenv("KW_TEST_PG_URL");
  if (url == nullptr) {
    GTEST_SKIP() << "no PostgreSQL server: run through tests/archive/with_postgres.sh";
  }
  const std::string schema = "nowait" + std::to_string(::getpid());
  auto admin = ConnectPostgres(url, "test server");
  admin->Execute("CREATE SCHEMA " + schema);
  const std::string db = std::string(url) + "&options=-c%20search_path%3D" + schema;
  auto archive = Archive::Open(ParseArchiveLocation(db), Archive::Access::Import);
  auto holding = archive->BeginImport("A");
  auto second = Archive::Open(ParseArchiveLocation(db), Archive::Access::Import, std::chrono::milliseconds(0));
  auto attempt = std::async(std::launch::async, [&]() -> std::string {
    try {
      second->BeginImport("B");
      return "not refused";
    } catch (const ArchiveError& error) {
      return error.what();
    }
  });
  if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the second import waited";
    holding.reset();  // lets it go on, so the test ends
  }
  EXPECT_NE(attempt.get().find("is locked by another import: gave up after 0 s"), std::string::npos);
  holding.reset();
  archive.reset();
  second.reset();
  admin->Execute("DROP SCHEMA " + schema + " CASCADE");
}

// The tables of an archive the role may not use are found all the same (a
// role sees in information_schema only what it has privileges on), and the
// missing privileges are named.
TEST(PostgresServer, ARoleWithoutPrivilegesIsToldWhichItLacks) {
  const char* url = std::getenv("KW_TEST_PG_URL");
  if (url == nullptr) {
    GTEST_SKIP() << "no PostgreSQL server: run through tests/archive/with_postgres.sh";
  }
  const std::string schema = "privileges" + std::to_string(::getpid());
  const std::string role = "kw_reader" + std::to_string(::getpid());
  auto admin = ConnectPostgres(url, "test server");
  admin->Execute("CREATE SCHEMA " + schema);
  admin->Execute("CREATE ROLE " + role + " LOGIN");
  admin->Execute("GRANT USAGE ON SCHEMA " + schema + " TO " + role);
  const std::string owner = std::string(url) + "&options=-c%20search_path%3D" + schema;
  std::string other = owner;
  other.replace(other.find("user=postgres"), std::string_view("user=postgres").size(), "user=" + role);

  const fs::path dir = fs::temp_directory_path() / ("kw-privileges-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path log = dir / "pass.kss";
  WriteAll(log, Timed("2026-03-01 10:00:00", Beacon(1)));
  const auto run = [](const std::vector<std::string>& args, std::string& err) {
    std::ostringstream out;
    std::ostringstream errors;
    const auto status = RunArchive(std::get<ArchiveOptions>(ParseArchiveOptions(args)), out, errors);
    err = errors.str();
    return status;
  };
  std::string err;
  ASSERT_EQ(run({"import", "--db", owner, "--station", "A", log.string()}, err), ExitStatus::Success) << err;

  const std::string read = "could not be read: role " + role + " lacks privileges on the archive: SELECT on ";
  EXPECT_EQ(run({"stats", "--db", other}, err), ExitStatus::Failure);
  EXPECT_NE(err.find(read + "archive_info, channel, station, source_log, beacon, other_frame, reception\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("holds no archive"), std::string::npos) << err;
  EXPECT_EQ(run({"export", "--db", other, "--csv", (dir / "out.csv").string()}, err), ExitStatus::Failure);
  EXPECT_NE(err.find(read), std::string::npos) << err;
  EXPECT_EQ(run({"import", "--db", other, "--station", "B", log.string()}, err), ExitStatus::Failure);
  EXPECT_NE(err.find("could not be written: role " + role + " lacks privileges on the archive: SELECT on "),
            std::string::npos)
      << err;

  // Allowed to read, but not to import.
  admin->Execute("GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role);
  EXPECT_EQ(run({"stats", "--db", other}, err), ExitStatus::Success) << err;
  EXPECT_EQ(run({"import", "--db", other, "--station", "B", log.string()}, err), ExitStatus::Failure);
  EXPECT_NE(err.find("lacks privileges on the archive: INSERT on station, source_log, beacon, other_frame, "
                     "reception; UPDATE on beacon; USAGE on the id sequence of station, source_log, other_frame; "
                     "UPDATE on the id sequence of beacon, reception\n"),
            std::string::npos)
      << err;

  // Allowed both: the import goes through.
  admin->Execute("GRANT INSERT, UPDATE ON ALL TABLES IN SCHEMA " + schema + " TO " + role);
  admin->Execute("GRANT USAGE, UPDATE ON ALL SEQUENCES IN SCHEMA " + schema + " TO " + role);
  const fs::path more = dir / "more.kss";
  WriteAll(more, Timed("2026-03-01 11:00:00", Beacon(2)));
  EXPECT_EQ(run({"import", "--db", other, "--station", "B", more.string()}, err), ExitStatus::Success) << err;

  fs::remove_all(dir);
  admin->Execute("DROP SCHEMA " + schema + " CASCADE");
  admin->Execute("DROP OWNED BY " + role);
  admin->Execute("DROP ROLE " + role);
}

TEST(PostgresServer, TheServersRefusalIsSaidWithoutItsSeverity) {
  const char* url = std::getenv("KW_TEST_PG_URL");
  if (url == nullptr) {
    GTEST_SKIP() << "no PostgreSQL server: run through tests/archive/with_postgres.sh";
  }
  auto db = ConnectPostgres(url, "test server");
  const std::string missing = "SELECT * FROM no_such_table";
  for (const auto& run : std::vector<std::function<void()>>{
           [&] { db->Execute(missing); },
           [&] { db->Prepare(missing)->Next(); },
           [&] { db->Prepare(missing)->Execute(); },
       }) {
    try {
      run();
      ADD_FAILURE() << "a missing table was read";
    } catch (const ArchiveError& error) {
      EXPECT_TRUE(std::string_view(error.what()).starts_with("test server: relation \"no_such_table\" does not exist"))
          << error.what();
    }
  }
}

// --- Pieces ---------------------------------------------------------------------

TEST(ArchiveLocation, NamesAndPasswords) {
  struct Case {
    std::string_view Given;
    ArchiveLocation::Database Kind;
    std::string_view Target;
    std::string_view Display;
  };
  using K = ArchiveLocation::Database;
  for (const Case& c : {
           Case{"kw.sqlite", K::Sqlite, "kw.sqlite", "kw.sqlite"},
           Case{"sqlite:/data/kw.db", K::Sqlite, "/data/kw.db", "/data/kw.db"},
           Case{"sqlite:///data/kw.db", K::Sqlite, "/data/kw.db", "/data/kw.db"},
           Case{"./odd:name", K::Sqlite, "./odd:name", "./odd:name"},
           Case{"postgresql://ops:s3cret@db.example/kw", K::Postgres, "postgresql://ops:s3cret@db.example/kw",
                "postgresql://ops@db.example/kw"},
           Case{"postgres://ops@/kw?host=/run/pg&password=s3cret&sslmode=disable", K::Postgres,
                "postgres://ops@/kw?host=/run/pg&password=s3cret&sslmode=disable",
                "postgres://ops@/kw?host=/run/pg&sslmode=disable"},
       }) {
    const ArchiveLocation location = ParseArchiveLocation(c.Given);
    EXPECT_EQ(location.Kind, c.Kind) << c.Given;
    EXPECT_EQ(location.Target, c.Target) << c.Given;
    EXPECT_EQ(location.Display, c.Display) << c.Given;
  }
  for (std::string_view bad : {"", "sqlite:", "mysql://u:pw@host/db"}) {
    try {
      ParseArchiveLocation(bad);
      ADD_FAILURE() << bad;
    } catch (const ArchiveError& error) {
      EXPECT_EQ(std::string(error.what()).find("pw"), std::string::npos) << error.what();
    }
  }
}

TEST(ArchiveOptions, TimeBoundsAndUsage) {
  EXPECT_EQ(TimeBound("2026-03-01", false), "2026-03-01 00:00:00");
  EXPECT_EQ(TimeBound("2026-03-01", true), "2026-03-01 23:59:59");
  EXPECT_EQ(TimeBound("2026-03-01T10", true), "2026-03-01 10:59:59");
  EXPECT_EQ(TimeBound("2026-03-01 10:20", false), "2026-03-01 10:20:00");
  EXPECT_EQ(TimeBound("2026-03-01 10:20:30", true), "2026-03-01 10:20:30");
  EXPECT_EQ(TimeBound("2024-02-29", true), "2024-02-29 23:59:59");
  EXPECT_EQ(TimeBound("2000-02-29 23:59:59", false), "2000-02-29 23:59:59");
  for (std::string_view bad : {"2026-3-1", "yesterday", "2026-03-01 10:2", "2026-03-01x10", "2024-13-01", "2024-00-10",
                               "2024-04-31", "2024-01-00", "2023-02-29", "2100-02-29", "2026-03-01 24:00:00",
                               "2026-03-01 24", "2026-03-01 23:60", "2026-03-01 23:59:60"}) {
    EXPECT_EQ(TimeBound(bad, false), "") << bad;
    EXPECT_EQ(TimeBound(bad, true), "") << bad;
  }
  using Args = std::vector<std::string>;
  for (const Args& usage :
       {Args{}, Args{"frobnicate"}, Args{"import", "x.kss"}, Args{"import", "--station", "A"}, Args{"export"},
        Args{"export", "--csv", "-", "--hex", "-"}, Args{"export", "--csv", "x", "--from", "soon"},
        Args{"export", "--csv", "x", "--from", "2024-13-01"}, Args{"export", "--csv", "x", "--to", "2024-01-01 23:60"},
        Args{"stats", "--csv", "x"}, Args{"stats", "--wait", "-1"},
        Args{"import", "--station", "A", "--station", "B", "x.kss"}, Args{"passes", "--pass", "2"},
        Args{"digest", "--pass", "2", "--latest"}, Args{"digest", "--pass", "0"}, Args{"digest", "--format", "html"},
        Args{"digest", "--station", "A"}, Args{"stats", "--gap", "5"},
        Args{"export", "--csv", "x", "--history", "3"}}) {
    EXPECT_TRUE(std::holds_alternative<UsageError>(ParseArchiveOptions(usage)))
        << (usage.empty() ? "" : usage[0]) << " " << usage.size();
  }
}

// The message is the Problem's, worded by Describe(), and the Problem
// keeps the system's reason as a code a caller can test.
TEST(ArchiveErrors, TheMessageIsTheProblemDescribed) {
  const fs::path missing = fs::temp_directory_path() / ("kw-no-archive-" + std::to_string(::getpid()) + ".sqlite");
  try {
    Archive::Open(ParseArchiveLocation(missing.string()), Archive::Access::Read);
    ADD_FAILURE() << "a missing archive was opened";
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error.Cause().Subject, missing.string());
    EXPECT_EQ(error.Cause().What, Action::Open);
    EXPECT_EQ(error.Cause().Code, std::error_code(ENOENT, std::generic_category()));
    EXPECT_EQ(error.what(), Describe(error.Cause()));
  }
  const ArchiveError said(ErrorKind::Locked, Problem::Said("a.sqlite", Action::None, "is locked"));
  EXPECT_STREQ(said.what(), "a.sqlite is locked");
  EXPECT_EQ(said.Kind(), ErrorKind::Locked);
  EXPECT_STREQ(ArchiveError(Labelled("db", "no such table: x")).what(), "db: no such table: x");
}

TEST(ArchiveStations, CallSignsAreKeptInCapitals) {
  EXPECT_EQ(NormalizeStation(" dl0abc-2 "), "DL0ABC-2");
  EXPECT_THROW(NormalizeStation("   "), ArchiveError);
  EXPECT_THROW(NormalizeStation("A\nB"), ArchiveError);
}

}  // namespace
}  // namespace kw::archive
