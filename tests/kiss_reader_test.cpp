#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hex_frame_list.h"
#include "kiss_log_reader.h"
#include "log_builder.h"

namespace kw {
namespace {

using test::Bytes;

struct Collected final : BeaconSink {
  std::vector<std::string> rxTimes;
  std::vector<Bytes> beacons;
  void OnBeacon(const FrameBuffer& frame, std::string_view rxTime) override {
    rxTimes.emplace_back(rxTime);
    beacons.emplace_back(frame.Data(), frame.Data() + 205);
  }
};

struct Decoded {
  FrameInput input;
  Collected sink;
  HexFrameList hex;
  ReadStats stats;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < hex.size(); ++i) {
      lines.push_back(hex.Line(i));
    }
    return lines;
  }
};

// Feeds the bytes whole, or one byte at a time to show that nothing depends
// on where the reads of a file happen to split it.
void Read(Decoded& run, const Bytes& bytes, bool bytewise) {
  KissLogReader reader(run.input, run.sink, &run.hex);
  if (bytewise) {
    for (std::uint8_t b : bytes) {
      reader.Feed({&b, 1});
    }
  } else {
    reader.Feed(bytes);
  }
  reader.Finish();
  run.stats = reader.Stats();
}

struct FramingCase {
  const char* name;
  Bytes input;
  std::vector<std::string> lines;
  std::uint64_t skipped;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, GivesTheHexLinesOfEveryFrame) {
  for (bool bytewise : {false, true}) {
    Decoded run;
    Read(run, GetParam().input, bytewise);
    EXPECT_EQ(run.Lines(), GetParam().lines) << (bytewise ? "byte by byte" : "whole");
    EXPECT_EQ(run.stats.BytesSkipped, GetParam().skipped);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Framing,
    ::testing::Values(
        FramingCase{"EmptyFile", {}, {}, 0},
        FramingCase{"PairsOfFends", {0xC0, 0x00, 0x41, 0xC0, 0xC0, 0x00, 0x42, 0xC0}, {"C0 00 41 C0", "C0 00 42 C0"}, 0},
        FramingCase{"SharedSingleFends",
                    {0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0, 0x00, 0x43, 0xC0},
                    {"C0 00 41 C0", "C0 00 42 C0", "C0 00 43 C0"},
                    0},
        FramingCase{"BytesBeforeFirstFendCostNoFrame",
                    {0x11, 0x22, 0xC0, 0x00, 0x41, 0xC0, 0xC0, 0x00, 0x42, 0xC0},
                    {"C0 00 41 C0", "C0 00 42 C0"},
                    2},
        FramingCase{"SkipEndsAtFendThenFendOpens", {0x11, 0xC0, 0xC0, 0x00, 0x41, 0xC0}, {"C0 00 41 C0"}, 1},
        FramingCase{"ThreeFendsGiveAnEmptyFrameAndKeepTheNext",
                    {0xC0, 0x00, 0x41, 0xC0, 0xC0, 0xC0, 0x00, 0x42, 0xC0},
                    {"C0 00 41 C0", "C0 C0", "C0 00 42 C0"},
                    0},
        FramingCase{"FourFends",
                    {0xC0, 0x00, 0x41, 0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x42, 0xC0},
                    {"C0 00 41 C0", "C0 C0", "C0 00 42 C0"},
                    0},
        FramingCase{"EmptyFrameAtStart", {0xC0, 0xC0, 0x00, 0x41, 0xC0}, {"C0 C0", "C0 00 41 C0"}, 0},
        FramingCase{"FileEndsInsideFrame", {0xC0, 0x00, 0x41}, {"C0 00 41 C0"}, 0},
        FramingCase{"LastFendOpensAFrame", {0xC0, 0x00, 0x41, 0xC0, 0xC0}, {"C0 00 41 C0", "C0 C0"}, 0},
        FramingCase{"EscapesStayInTheHexLine", {0xC0, 0x00, 0xDB, 0xDC, 0x41, 0xC0}, {"C0 00 DB DC 41 C0"}, 0},
        FramingCase{"TimestampFramesHaveNoLine",
                    {0xC0, 0x09, 0x32, 0x30, 0xC0, 0xC0, 0x0A, 0xFF, 0xC0},
                    {"C0 0A FF C0"},
                    0},
        FramingCase{"OnlyGarbage", {0x01, 0x02, 0x03}, {}, 3}),
    [](const auto& p) { return std::string(p.param.name); });

struct UnescapeCase {
  Bytes raw;       // frame bytes after the command byte, as in the file
  Bytes expected;  // after un-escaping
};

TEST(Reader, UnescapesInOnePassLeftToRight) {
  const std::vector<UnescapeCase> cases = {
      {{0xDB, 0xDC}, {0xC0}},
      {{0xDB, 0xDD}, {0xDB}},
      {{0xDB, 0xDD, 0xDC}, {0xDB, 0xDC}},
      {{0xDB, 0x41}, {0xDB, 0x41}},
      {{0x41, 0xDB}, {0x41, 0xDB}},
      {{0xDB, 0xDB, 0xDC}, {0xDB, 0xC0}},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      Decoded run;
      Bytes file{0xC0, 0x00};
      file.insert(file.end(), c.raw.begin(), c.raw.end());
      file.push_back(0xC0);
      Read(run, file, bytewise);
      const Bytes got(run.input.Buffer.Data() + 1, run.input.Buffer.Data() + 1 + c.expected.size());
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(Reader, DispatchesByCommandByteAndLengthAfterUnescaping) {
  const test::BeaconBuilder beacon;
  Bytes with_escape = beacon;
  with_escape[150] = 0xC0;  // takes 206 bytes in the file, 205 after un-escaping
  Bytes raw205_with_escape = beacon;
  raw205_with_escape[149] = 0xDB;
  raw205_with_escape[150] = 0xDC;  // 205 bytes in the file, 204 after un-escaping
  Bytes long_timestamp = beacon;
  long_timestamp[0] = 0x09;
  Bytes other_command = beacon;
  other_command[0] = 0x10;

  Decoded run;
  Read(run,
       test::Concat({test::Framed(with_escape), {0xC0}, raw205_with_escape, {0xC0},
                     test::Framed(other_command), test::Framed(long_timestamp)}),
       false);
  ASSERT_EQ(run.sink.beacons.size(), 2u);
  EXPECT_EQ(run.sink.beacons[0], with_escape);
  EXPECT_EQ(run.sink.beacons[1][0], 0x10);
  EXPECT_EQ(run.stats.TimestampFrames, 1u);
  EXPECT_EQ(run.stats.Beacons, 2u);
  EXPECT_EQ(run.stats.Frames, 4u);
  EXPECT_EQ(run.input.PendingRxTime.size(), 19u);
  EXPECT_EQ(run.hex.size(), 3u);  // the 205-byte time-stamp frame has none
}

TEST(Reader, ReceptionTimeComesOnlyFromTimestampFrames) {
  const test::BeaconBuilder beacon;
  Decoded run;
  Read(run,
       test::Concat({test::Framed(beacon), test::Framed(test::TimestampFrame("2018-02-21 12:34:56")),
                     test::Framed(beacon), test::Framed(beacon),
                     // A short time-stamp frame after a longer one: only its own bytes.
                     test::Framed(test::TimestampFrame("2018-02")), test::Framed(beacon)}),
       false);
  EXPECT_EQ(run.sink.rxTimes,
            (std::vector<std::string>{"", "2018-02-21 12:34:56", "2018-02-21 12:34:56", "2018-02"}));

  // The time carries over to the next file, as it does to the next open.
  KissLogReader reader(run.input, run.sink, nullptr);
  reader.Feed(test::Framed(beacon));
  reader.Finish();
  EXPECT_EQ(run.sink.rxTimes.back(), "2018-02");
}

TEST(Reader, LongFramesKeepTheirFirst512BytesAndAreNoBeacons) {
  for (std::size_t length : {513u, 70000u}) {
    Bytes frame(length, 0x41);
    frame[0] = 0x00;
    frame[511] = 0x5A;
    Decoded run;
    Read(run, test::Framed(frame), false);
    EXPECT_TRUE(run.sink.beacons.empty());
    ASSERT_EQ(run.hex.size(), 1u);
    EXPECT_EQ(run.hex.Line(0).size(), 3 * length + 5);
    EXPECT_EQ(run.input.Buffer.At(512), 0x5A);
  }
}

class RecordingObserver final : public TelemetryObserver {
 public:
  std::vector<std::string> events;
  void ReadingStarted() override { events.emplace_back("started"); }
  void ReadingEnded() override { events.emplace_back("ended"); }
  void EndOfFile() override { events.emplace_back("eof"); }
};

TEST(Reader, ReportsFilesThatCannotBeReadByNameAndReason) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "reader_files";
  std::filesystem::create_directories(dir);
  const auto empty = dir / "empty.kss";
  std::ofstream(empty).close();

  struct Case {
    std::filesystem::path path;
    std::string error;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {empty, "", {"started", "ended", "eof"}},
      {dir / "missing.kss", (dir / "missing.kss").string() + " could not be read: No such file or directory",
       {"started", "ended"}},
      {dir, dir.string() + " could not be read: Is a directory", {"started", "ended"}},
  };
  for (const auto& c : cases) {
    FrameInput input;
    Collected sink;
    HexFrameList hex;
    RecordingObserver observer;
    KissLogReader reader(input, sink, &hex, &observer);
    const ReadResult result = reader.ReadFile(c.path);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_EQ(observer.events, c.events);
    EXPECT_TRUE(hex.empty());
  }
}

}  // namespace
}  // namespace kw
