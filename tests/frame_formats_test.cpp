/*
 * Tests reading logs that are not plain KISS streams. It covers nine-byte binary time stamp
 * frames, lines of frame-text exports and telling a log's format from its first bytes. The fixture
 * writes files of the same simulated beacons in each format and runs the command-line decoder on
 * them. Its tests compare tables and dumps across formats and check the error text for lines that
 * hold no frame. The last test feeds a KISS stream with mixed stamps to the reader and checks
 * which time dates each beacon.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "beacon_simulator.h"
#include "decode_job.h"
#include "decode_options.h"
#include "frame_text_format.h"
#include "kiss_log_reader.h"
#include "log_builder.h"
#include "other_formats.h"
#include "rx_time.h"

namespace kw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters of `text` as bytes, so frames built from strings can be passed where byte
// vectors are expected.
Bytes FrameOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(BinaryTimeStamp, PlausibleWindow) {
  // Expected texts worked out by hand from the calendar, not by the code.
  struct Case {
    std::uint64_t Ms;
    std::optional<std::string> Text;
  };
  // Accepted values run from 946684800000 up to but not including 4102444800000. Milliseconds are
  // dropped from the text, and 0 and UINT64_MAX are outside.
  const Case cases[] = {
      {946684800000, "2000-01-01 00:00:00"},   // first plausible millisecond
      {946684799999, std::nullopt},            // one before
      {4102444799999, "2099-12-31 23:59:59"},  // last plausible, milliseconds dropped
      {4102444800000, std::nullopt},           // 2100-01-01 itself is outside
      {1709294405123, "2024-03-01 12:00:05"},  // a leap year's March
      {1709208000000, "2024-02-29 12:00:00"},  // its leap day
      {0, std::nullopt},
      {UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RxTimeFromMillis(c.Ms), c.Text) << c.Ms;
    // Each value is also encoded as a time stamp frame, which must decode to the same result as
    // the plain conversion.
    const std::string frame = EncodeBinaryTimeStamp(c.Ms);
    EXPECT_EQ(BinaryTimeStamp(FrameOf(frame)), c.Text) << c.Ms;
  }
}

TEST(BinaryTimeStamp, OnlyNineByteTimeStampFrames) {
  // 2024-03-01 12:00:05.123 as the big-endian bytes a station writes.
  const Bytes stamp = {0x09, 0x00, 0x00, 0x01, 0x8D, 0xF9, 0xE2, 0xC6, 0x03};
  EXPECT_EQ(BinaryTimeStamp(stamp), "2024-03-01 12:00:05");
  // One byte more, or any other first byte, makes the frame data and not a stamp.
  Bytes longer = stamp;
  longer.push_back(0);
  EXPECT_EQ(BinaryTimeStamp(longer), std::nullopt);
  Bytes data = stamp;
  data[0] = 0x00;
  EXPECT_EQ(BinaryTimeStamp(data), std::nullopt);
  // A text stamp cut to eight characters is not a plausible time.
  EXPECT_EQ(BinaryTimeStamp(FrameOf("\x09"
                                    "2024-03-")),
            std::nullopt);
}

TEST(FrameLine, FormatsAndTheirFrames) {
  struct Case {
    std::string_view Line;
    bool Ok;
    std::string_view RxTime;
    Bytes Frame;
  };
  // Fields are split at '|'. Two, three or four fields are accepted; the frame is the second field
  // except with three fields, where it is the third. The time needs seconds, and a fraction is
  // dropped but needs digits. Hex digits may be of either case and blank-separated, must be even
  // in number, and a trailing CR is ignored.
  const Case cases[] = {
      {"2024-03-01 12:00:05|8286A8FF", true, "2024-03-01 12:00:05", {0x82, 0x86, 0xA8, 0xFF}},
      {"2024-03-01 12:00:05|82 86 a8 ff\r", true, "2024-03-01 12:00:05", {0x82, 0x86, 0xA8, 0xFF}},
      {"2024-03-01 12:00:05|C0DB|DK3WN|JO40", true, "2024-03-01 12:00:05", {0xC0, 0xDB}},
      {"2024-03-01 12:00:05.987|KITTIWAKE|00 01", true, "2024-03-01 12:00:05", {0x00, 0x01}},
      {"2024-03-01 12:00:05|8286A", false, "", {}},  // odd number of digits
      {"2024-03-01 12:00:05|82G6", false, "", {}},   // not hexadecimal
      {"2024-03-01 12:00:05|", false, "", {}},       // no frame
      {"2024-03-01 12:00|8286", false, "", {}},      // no seconds
      {"2024/03/01 12:00:05|8286", false, "", {}},
      {"2024-03-01 12:00:05.|x|8286", false, "", {}},  // a point without digits
      {"8286A8|2024-03-01 12:00:05", false, "", {}},
      {"2024-03-01 12:00:05|8286|a|b|c", false, "", {}},  // five fields
      {"timestamp|frame", false, "", {}},                 // a header
      {"2024-03-01 12:00:05", false, "", {}},
  };
  // One `FrameLine` is reused for every case; its fields are checked only when the line was
  // accepted.
  FrameLine out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    ASSERT_EQ(ParseFrameLine(c.Line, out), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(out.RxTime, c.RxTime);
      EXPECT_EQ(out.Frame, c.Frame);
    }
  }
}

TEST(LogFormat, ToldByContent) {
  struct Case {
    const char* Name;
    std::string Head;
    LogFormat Format;
  };
  // Frame-text lines decide, even among bytes above 127, a C0 byte or trailing NULs. An empty file
  // and bytes without lines count as KISS, and a KISS start wins over text joined after it. A HEX
  // dump needs C0-framed hex pairs one blank apart; any other text is neither.
  const Case cases[] = {
      {"empty file", "", LogFormat::Kiss},
      {"KISS frames",
       std::string("\xC0\x09"
                   "2024-03-01 12:00:05\xC0\xC0\x00\x82\xC0",
                   26),
       LogFormat::Kiss},
      {"binary noise without FEND", std::string("\x01\x02\x03", 3), LogFormat::Kiss},
      {"export", "2024-03-01 12:00:05|8286\n2024-03-01 12:00:06|8286\n", LogFormat::FrameText},
      {"export with a header", "time|frame\r\n2024-03-01 12:00:05|8286\r\n", LogFormat::FrameText},
      {"forwarder log", "2024-03-01 12:00:05.120|K|8286\n", LogFormat::FrameText},
      // Other stations' exports hold more than ASCII; frame lines decide.
      {"export naming a station in UTF-8", "2024-03-01 12:00:05|8286|Krak\xC3\xB3w|2\n", LogFormat::FrameText},
      {"export under a Latin-1 header", "# Station M\xFCnchen export\n2024-03-01 12:00:05|8286\n",
       LogFormat::FrameText},
      {"export naming a station in Latin-1 with a FEND byte", "2024-03-01 12:00:05|8286|\xC0LVARO|2\n",
       LogFormat::FrameText},
      {"KISS log with an export joined to its end",
       std::string("\xC0\x09"
                   "2024-03-01 12:00:05\xC0\xC0\x00\x82\xC0\n",
                   27) +
           "2024-03-01 12:00:05|8286\n",
       LogFormat::Kiss},
      {"export ending in NUL padding", std::string("2024-03-01 12:00:05|8286\n\0\0\0\0", 29), LogFormat::FrameText},
      {"HEX dump", "C0 00 82 86 C0\r\nC0 C0\r\n", LogFormat::HexDump},
      {"HEX dump in lower case", "c0 00 82 86 c0\n", LogFormat::HexDump},
      {"hex pairs without FENDs", "00 82 86\n", LogFormat::Neither},
      {"hex pairs not one blank apart", "C0 00  82 C0\nC0 0082 C0\n", LogFormat::Neither},
      {"other text", "hello\nworld\n", LogFormat::Neither},
      {"frame export of the wrong shape", "8286|2024-03-01 12:00:05\n", LogFormat::Neither},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.Head.data());
    EXPECT_EQ(DetectLogFormat({bytes, c.Head.size()}), c.Format) << c.Name;
  }
}

namespace fs = std::filesystem;

class OtherStationsFiles : public ::testing::Test {
 protected:
  // Each test gets its own folder named after the test, emptied first.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / "other_formats" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  fs::path Write(const std::string& name, std::string_view bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The same simulated beacons in `format`.
  fs::path Simulated(sim::OutputFormat format, const std::string& name) {
    sim::SimOptions options;
    options.Seed = 11;
    sim::BeaconSimulator simulator(options);
    std::string bytes;
    sim::WriteBeaconsAs(simulator, options.Identity, format, 40, [&bytes](std::span<const std::uint8_t> piece) {
      bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      return true;
    });
    return Write(name, bytes);
  }

  struct Run {
    cli::ExitStatus Status;
    std::string Errors;
  };
  // Parses the arguments and runs the decoder. Standard output is discarded; the exit status and
  // everything written to the error stream are returned.
  Run Decode(const std::vector<std::string>& args) {
    const auto parsed = cli::ParseDecodeOptions(args);
    std::ostringstream out;
    std::ostringstream err;
    const cli::ExitStatus status = cli::RunDecode(std::get<cli::DecodeOptions>(parsed), out, err);
    return {status, err.str()};
  }

  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(OtherStationsFiles, EveryFormatGivesTheSameTableAndDumpAsTheKissLog) {
  // The KISS log's table and dump are the reference that every other format must match byte for
  // byte.
  const fs::path kiss = Simulated(sim::OutputFormat::Kiss, "pass.kss");
  ASSERT_EQ(
      Decode({"--quiet", "--csv", (dir_ / "kiss.csv").string(), "--hex", (dir_ / "kiss.hex").string(), kiss.string()})
          .Status,
      cli::ExitStatus::Success);
  const std::string table = Slurp(dir_ / "kiss.csv");
  const std::string dump = Slurp(dir_ / "kiss.hex");
  ASSERT_NE(table.find("2024-03-01"), std::string::npos);

  // Names that say nothing of the content: the format is told by the bytes.
  const std::pair<sim::OutputFormat, const char*> formats[] = {
      {sim::OutputFormat::KissBinaryStamps, "binary.log"},
      {sim::OutputFormat::DatabaseExport, "export.kss"},
      {sim::OutputFormat::DatabaseExportV2, "export-v2"},
      {sim::OutputFormat::ForwarderLog, "forwarder.txt"},
  };
  // File names say nothing of the format, so only detection from the content can pick the reader.
  for (const auto& [format, name] : formats) {
    SCOPED_TRACE(name);
    const fs::path log = Simulated(format, name);
    const Run run =
        Decode({"--quiet", "--csv", (dir_ / "out.csv").string(), "--hex", (dir_ / "out.hex").string(), log.string()});
    EXPECT_EQ(run.Status, cli::ExitStatus::Success);
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(Slurp(dir_ / "out.csv"), table);
    EXPECT_EQ(Slurp(dir_ / "out.hex"), dump);
  }
}

TEST_F(OtherStationsFiles, LinesThatHoldNoFrameAreReportedAndTheRestIsRead) {
  // The beacon bytes after the command byte, as lowercase hex digits.
  const std::string beacon = [] {
    const test::BeaconBuilder builder;
    std::string hex;
    char digits[3];
    for (std::size_t i = 1; i < builder.bytes().size(); ++i) {  // without the command byte
      std::snprintf(digits, sizeof digits, "%02x", builder.bytes()[i]);
      hex += digits;
    }
    return hex;
  }();
  const fs::path log = Write("export.txt",
                             "2024-05-01 10:00:00|" + beacon + "\n" +                // line 1
                                 "\n" +                                              // a blank line is no problem
                                 "2024-05-01 10:00:10|" + beacon.substr(1) + "\n" +  // 3: odd digits
                                 "garbage\r\n" +                                     // 4
                                 std::string(100000, 'A') + "\n" +                   // 5: far too long
                                 "2024-05-01 10:00:20|" + beacon + "|DK0XX|2\n");    // 6
  const fs::path csv = dir_ / "export.csv";
  const Run run = Decode({"--quiet", "--csv", csv.string(), log.string()});
  EXPECT_EQ(run.Status, cli::ExitStatus::Success);
  const std::string name = log.string();
  // Each bad line is reported once with its 1-based line number; the good lines still reach the
  // table.
  EXPECT_EQ(run.Errors, "kittiwake-decode: " + name + ":3: not a frame line\n" + "kittiwake-decode: " + name +
                            ":4: not a frame line\n" + "kittiwake-decode: " + name + ":5: not a frame line\n");
  const std::string table = Slurp(csv);
  EXPECT_NE(table.find("\r\n2024-05-01 10:00:00;"), std::string::npos);
  EXPECT_NE(table.find("\r\n2024-05-01 10:00:20;"), std::string::npos);
  EXPECT_EQ(table.find("10:00:10"), std::string::npos);
}

TEST_F(OtherStationsFiles, StationNamesHeadersAndPaddingOfAnyEncodingDoNotHideTheFrames) {
  const std::string beacon = [] {
    const test::BeaconBuilder builder;
    std::string hex;
    char digits[3];
    for (std::size_t i = 1; i < builder.bytes().size(); ++i) {
      std::snprintf(digits, sizeof digits, "%02X", builder.bytes()[i]);
      hex += digits;
    }
    return hex;
  }();
  const fs::path log =
      Write("export.txt",
            "# Station M\xFCnchen export\n"  // line 1: Latin-1
            "2024-05-01 10:00:00|" +
                beacon + "|Krak\xC3\xB3w|2\n" +                                           // UTF-8
                "2024-05-01 10:00:10|" + beacon + "|SP9KW|2\n" + std::string(64, '\0'));  // 4: left by a crash
  const fs::path csv = dir_ / "export.csv";
  const Run run = Decode({"--quiet", "--csv", csv.string(), log.string()});
  EXPECT_EQ(run.Status, cli::ExitStatus::Success);
  EXPECT_EQ(run.Errors, "kittiwake-decode: " + log.string() + ":1: not a frame line\n" +
                            "kittiwake-decode: " + log.string() + ":4: not a frame line\n");
  const std::string table = Slurp(csv);
  EXPECT_NE(table.find("\r\n2024-05-01 10:00:00;"), std::string::npos);
  EXPECT_NE(table.find("\r\n2024-05-01 10:00:10;"), std::string::npos);
}

TEST_F(OtherStationsFiles, AFileThatTurnsIntoTheOtherFormatSaysWhereItsRestIsNotRead) {
  const std::string kiss = Slurp(Simulated(sim::OutputFormat::Kiss, "part.kss"));
  const std::string text = Slurp(Simulated(sim::OutputFormat::DatabaseExport, "part.txt"));
  // The number of newlines in the export is where its text ends, so the KISS part starts on the
  // next line.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));

  const fs::path textFirst = Write("text-first", text + kiss);
  Run run = Decode({"--quiet", "--csv", (dir_ / "a.csv").string(), textFirst.string()});
  EXPECT_EQ(run.Status, cli::ExitStatus::Success);
  // A text file that turns into KISS is reported once, by line number, and not as one bad line per
  // following line.
  EXPECT_NE(run.Errors.find(textFirst.string() + ":" + std::to_string(lines + 1) +
                            ": KISS frames from this line on are not read"),
            std::string::npos)
      << run.Errors;
  EXPECT_EQ(run.Errors.find("not a frame line"), std::string::npos) << "one message for the KISS part, not a line each";

  const fs::path kissFirst = Write("kiss-first", kiss + text);
  run = Decode({"--quiet", "--csv", (dir_ / "b.csv").string(), kissFirst.string()});
  EXPECT_EQ(run.Status, cli::ExitStatus::Success);
  // A KISS log that turns into text is reported by byte offset, the size of the KISS part.
  EXPECT_NE(run.Errors.find(kissFirst.string() + ": frame lines from byte " + std::to_string(kiss.size()) +
                            " on are not read"),
            std::string::npos)
      << run.Errors;
}

// A HEX dump is the KISS stream without its time stamps, so read back it
// gives the same frames, undated: the same dump again, and the table's
// values without their times.
TEST_F(OtherStationsFiles, AHexDumpReadBackGivesItsFramesAgainUndated) {
  const fs::path kiss = Simulated(sim::OutputFormat::Kiss, "pass.kss");
  ASSERT_EQ(
      Decode({"--quiet", "--csv", (dir_ / "a.csv").string(), "--hex", (dir_ / "a.hex").string(), kiss.string()}).Status,
      cli::ExitStatus::Success);
  std::string dump = Slurp(dir_ / "a.hex");
  dump += "not a line of the dump\r\n";
  const fs::path hex = Write("dumped.txt", dump);
  const Run run =
      Decode({"--quiet", "--csv", (dir_ / "b.csv").string(), "--hex", (dir_ / "b.hex").string(), hex.string()});
  EXPECT_EQ(run.Status, cli::ExitStatus::Success);
  EXPECT_EQ(run.Errors, "kittiwake-decode: " + hex.string() + ":41: not a line of a HEX dump\n");
  EXPECT_EQ(Slurp(dir_ / "b.hex"), Slurp(dir_ / "a.hex"));

  // Every record's values, without the time column the dump cannot give.
  const auto values = [](const std::string& table) {
    std::vector<std::string> rows;
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      rows.push_back(line.substr(line.find(';')));
    }
    return rows;
  };
  const std::string undated = Slurp(dir_ / "b.csv");
  EXPECT_EQ(values(undated), values(Slurp(dir_ / "a.csv")));
  EXPECT_EQ(undated.find("2024-"), std::string::npos);
}

TEST_F(OtherStationsFiles, TextThatIsNoFrameExportIsReportedAsSuch) {
  const fs::path notes = Write("notes.txt", "pass of 1 May\nnothing heard\n");
  const Run run = Decode({"--quiet", "--csv", (dir_ / "notes.csv").string(), notes.string()});
  EXPECT_EQ(run.Status, cli::ExitStatus::Failure);
  EXPECT_NE(run.Errors.find(notes.string() + " is neither a KISS log nor a frame export"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "notes.csv"));
}

// Keeps the reception time of every beacon frame, in order, and ignores other frames.
struct RxTimes final : FrameSink {
  std::vector<std::string> Beacons;
  void OnFrame(const Frame& frame) override {
    if (frame.Kind == FrameKind::Beacon) {
      Beacons.emplace_back(frame.RxTime);
    }
  }
};

TEST(MixedTimeStamps, BinaryAndTextStampsDateTheBeaconsAfterThem) {
  const auto binary = [](std::uint64_t ms) {
    const std::string stamp = EncodeBinaryTimeStamp(ms);
    return test::Framed(test::Bytes(stamp.begin(), stamp.end()));
  };
  const test::Bytes beacon = test::Framed(test::BeaconBuilder());
  // Each beacon is dated by the last time stamp before it, whether text or binary. A nine-byte
  // stamp outside the window dates the next beacon with its own eight bytes after the type byte,
  // not with a time.
  const test::Bytes log = test::Concat({
      test::Framed(test::TimestampFrame("2024-03-01 12:00:00")), beacon, binary(1709294405123),
      beacon,  // 2024-03-01 12:00:05.123
      test::Framed(test::TimestampFrame("2024-03-01 12:00:10")), beacon,
      // Nine bytes, but no plausible time: its own bytes, as before.
      test::Framed(test::TimestampFrame("2024-03-")), beacon, binary(4102444800000),
      beacon,  // 2100-01-01: not believed either
  });
  KissLogReader reader;
  RxTimes times;
  reader.AddSink(times);
  // `Finish` follows `Feed` so the last frame is handed to the sink before the count is checked.
  reader.Feed(log);
  reader.Finish();
  ASSERT_EQ(times.Beacons.size(), 5U);
  EXPECT_EQ(times.Beacons[0], "2024-03-01 12:00:00");
  EXPECT_EQ(times.Beacons[1], "2024-03-01 12:00:05");
  EXPECT_EQ(times.Beacons[2], "2024-03-01 12:00:10");
  EXPECT_EQ(times.Beacons[3], "2024-03-");
  EXPECT_EQ(times.Beacons[4], std::string("\x00\x00\x03\xBB\x2C\xC3\xD8\x00", 8));
}

}  // namespace
}  // namespace kw
