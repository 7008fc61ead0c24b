#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hex_writer.h"
#include "kiss_log_reader.h"
#include "log_builder.h"

namespace kw {
namespace {

using test::Bytes;

// What a sink is told of one frame, copied out of the call.
struct Seen {
  FrameKind kind;
  std::uint64_t offset;
  Bytes raw;
  std::uint64_t rawLength;
  Bytes data;
  std::uint64_t length;
  std::string rxTime;
  bool cutOff;
};

struct Collected final : FrameSink {
  std::vector<Seen> frames;
  void OnFrame(const Frame& f) override {
    frames.push_back({f.Kind, f.Offset, Bytes(f.Raw.begin(), f.Raw.end()), f.RawLength,
                      Bytes(f.Data().begin(), f.Data().end()), f.Length, std::string(f.RxTime), f.CutOff});
  }
  std::vector<Bytes> Beacons() const {
    std::vector<Bytes> out;
    for (const Seen& f : frames) {
      if (f.kind == FrameKind::Beacon) {
        out.push_back(f.data);
      }
    }
    return out;
  }
  std::vector<std::string> BeaconRxTimes() const {
    std::vector<std::string> out;
    for (const Seen& f : frames) {
      if (f.kind == FrameKind::Beacon) {
        out.push_back(f.rxTime);
      }
    }
    return out;
  }
};

// A reader with two sinks: one that records every frame and the HEX writer
// as the command line streams it.
struct Decoded {
  explicit Decoded(ReaderOptions options = {}) : reader(options) {
    reader.AddSink(sink);
    reader.AddSink(hex);
  }
  Collected sink;
  std::string dump;
  TextOutput out = TextOutput::ToString(dump);
  HexDumpWriter hex{out};
  KissLogReader reader;
  ReadStats stats;

  std::vector<std::string> Lines() {
    out.Commit();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < dump.size();) {
      const std::size_t end = dump.find("\r\n", at);
      lines.push_back(dump.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
};

// Feeds the bytes whole, or one byte at a time to show that nothing depends
// on where the reads of a file happen to split it.
void Read(Decoded& run, const Bytes& bytes, bool bytewise) {
  if (bytewise) {
    for (std::uint8_t b : bytes) {
      run.reader.Feed({&b, 1});
    }
  } else {
    run.reader.Feed(bytes);
  }
  run.reader.Finish();
  run.stats = run.reader.Stats();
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
        FramingCase{
            "PairsOfFends", {0xC0, 0x00, 0x41, 0xC0, 0xC0, 0x00, 0x42, 0xC0}, {"C0 00 41 C0", "C0 00 42 C0"}, 0},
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
        FramingCase{
            "TimestampFramesHaveNoLine", {0xC0, 0x09, 0x32, 0x30, 0xC0, 0xC0, 0x0A, 0xFF, 0xC0}, {"C0 0A FF C0"}, 0},
        FramingCase{"OnlyGarbage", {0x01, 0x02, 0x03}, {}, 3}),
    [](const auto& p) { return std::string(p.param.name); });

struct UnescapeCase {
  Bytes raw;       // frame bytes after the command byte, as in the file
  Bytes expected;  // after un-escaping
};

TEST(Reader, UnescapesInOnePassLeftToRight) {
  const std::vector<UnescapeCase> cases = {
      {{0xDB, 0xDC}, {0xC0}},       {{0xDB, 0xDD}, {0xDB}},       {{0xDB, 0xDD, 0xDC}, {0xDB, 0xDC}},
      {{0xDB, 0x41}, {0xDB, 0x41}}, {{0x41, 0xDB}, {0x41, 0xDB}}, {{0xDB, 0xDB, 0xDC}, {0xDB, 0xC0}},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      Decoded run;
      Bytes file{0xC0, 0x00};
      file.insert(file.end(), c.raw.begin(), c.raw.end());
      file.push_back(0xC0);
      Read(run, file, bytewise);
      ASSERT_EQ(run.sink.frames.size(), 1u);
      const Bytes& data = run.sink.frames[0].data;
      EXPECT_EQ(Bytes(data.begin() + 1, data.end()), c.expected);
    }
  }
}

TEST(Kiss, EscapingWritesFendAndFescAsTheirPairs) {
  Bytes out{0x99};
  kiss::AppendEscaped(out, Bytes{0x41, 0xC0, 0xDB, 0xDC, 0xDD});
  EXPECT_EQ(out, (Bytes{0x99, 0x41, 0xDB, 0xDC, 0xDB, 0xDD, 0xDC, 0xDD}));
  Bytes framed;
  kiss::AppendFramed(framed, Bytes{0xC0});
  EXPECT_EQ(framed, (Bytes{0xC0, 0xDB, 0xDC, 0xC0}));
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
       test::Concat({test::Framed(with_escape),
                     {0xC0},
                     raw205_with_escape,
                     {0xC0},
                     test::Framed(other_command),
                     test::Framed(long_timestamp)}),
       false);
  const auto beacons = run.sink.Beacons();
  ASSERT_EQ(beacons.size(), 2u);
  EXPECT_EQ(beacons[0], with_escape);
  EXPECT_EQ(beacons[1][0], 0x10);
  EXPECT_EQ(run.stats.TimestampFrames, 1u);
  EXPECT_EQ(run.stats.Beacons, 2u);
  EXPECT_EQ(run.stats.Frames, 4u);
  EXPECT_EQ(run.reader.RxTime().size(), 19u);
  EXPECT_EQ(run.Lines().size(), 3u);  // the 205-byte time-stamp frame has none
}

TEST(Reader, LiveOptionsBoundFrameLengthAndTakeOnlyDataFramesAsBeacons) {
  const test::BeaconBuilder beacon;
  Bytes port1 = beacon;
  port1[0] = 0x10;
  Bytes longFrame(70000, 0x41);
  longFrame[0] = 0x00;
  Bytes longTimestamp(70000, 0x32);
  longTimestamp[0] = kiss::CMD_TIMESTAMP;

  ReaderOptions live;
  live.MaxFrameLength = 64 * 1024;
  live.BeaconCommand = 0x00;
  Decoded run(live);
  Read(run,
       test::Concat({test::Framed(test::TimestampFrame("2018-02-21 12:34:56")), test::Framed(port1),
                     test::Framed(longFrame), test::Framed(longTimestamp), test::Framed(beacon)}),
       false);
  std::vector<FrameKind> kinds;
  for (const Seen& f : run.sink.frames) {
    kinds.push_back(f.kind);
  }
  EXPECT_EQ(kinds, (std::vector<FrameKind>{FrameKind::Timestamp, FrameKind::Other, FrameKind::TooLong,
                                           FrameKind::TooLong, FrameKind::Beacon}));
  EXPECT_EQ(run.stats.FramesTooLong, 2u);
  EXPECT_EQ(run.stats.Beacons, 1u);
  // The over-long time stamp dated nothing.
  EXPECT_EQ(run.sink.frames.back().rxTime, "2018-02-21 12:34:56");
}

TEST(Reader, GivesEveryFrameItsOffsetRawBytesAndEnding) {
  // Offsets:  0    1  2  3  4    5   6  7    8   9  10   11
  const Bytes log{0x11, 0xC0, 0x00, 0xDB, 0xDC, 0xC0, 0xC0, 0xC0, 0x00, 0x42, 0xC0, 0x05};
  for (bool bytewise : {false, true}) {
    Decoded run;
    Read(run, log, bytewise);
    ASSERT_EQ(run.sink.frames.size(), 4u);
    const Seen& escaped = run.sink.frames[0];
    EXPECT_EQ(escaped.offset, 2u);
    EXPECT_EQ(escaped.raw, (Bytes{0x00, 0xDB, 0xDC}));
    EXPECT_EQ(escaped.data, (Bytes{0x00, 0xC0}));
    EXPECT_EQ(escaped.kind, FrameKind::Other);
    const Seen& empty = run.sink.frames[1];
    EXPECT_EQ(empty.kind, FrameKind::Empty);
    EXPECT_EQ(empty.offset, 7u);  // where its closing FEND stands
    EXPECT_TRUE(empty.raw.empty());
    EXPECT_EQ(run.sink.frames[2].offset, 8u);
    EXPECT_FALSE(run.sink.frames[2].cutOff);
    const Seen& last = run.sink.frames[3];  // opened by the shared FEND, cut off by the end
    EXPECT_EQ(last.offset, 11u);
    EXPECT_EQ(last.raw, Bytes{0x05});
    EXPECT_TRUE(last.cutOff);
    EXPECT_EQ(run.stats.BytesSkipped, 1u);
    EXPECT_EQ(run.stats.Bytes, log.size());
  }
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
  EXPECT_EQ(run.sink.BeaconRxTimes(),
            (std::vector<std::string>{"", "2018-02-21 12:34:56", "2018-02-21 12:34:56", "2018-02"}));
  EXPECT_EQ(run.sink.frames[1].rxTime, "2018-02-21 12:34:56");  // a time stamp carries the time it sets

  // The time carries over to the next stream (the next file, the next open).
  run.reader.Feed(test::Framed(beacon));
  run.reader.Finish();
  EXPECT_EQ(run.sink.BeaconRxTimes().back(), "2018-02");
}

TEST(Reader, LongFramesKeepTheirFirst512BytesAndAreNoBeacons) {
  for (std::size_t length : {513u, 70000u}) {
    Bytes frame(length, 0x41);
    frame[0] = 0x00;
    frame[511] = 0x5A;
    for (bool bytewise : {false, true}) {
      Decoded run;
      Read(run, test::Framed(frame), bytewise);
      ASSERT_EQ(run.sink.frames.size(), 1u);
      const Seen& seen = run.sink.frames[0];
      EXPECT_EQ(seen.kind, FrameKind::Other);
      EXPECT_EQ(seen.length, length);
      EXPECT_EQ(seen.data.size(), 512u);
      EXPECT_EQ(seen.data[511], 0x5A);
      EXPECT_EQ(seen.rawLength, length);
      EXPECT_EQ(seen.raw.size(), std::min<std::size_t>(length, Frame::kHeldRaw));
      EXPECT_EQ(Bytes(seen.raw.begin(), seen.raw.begin() + 512), Bytes(frame.begin(), frame.begin() + 512));
      const auto lines = run.Lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].size(), 3 * length + 5);  // every byte, held or not
    }
  }
}

TEST(Reader, AFileIsAStreamOfItsOwn) {
  const auto empty = std::filesystem::path(::testing::TempDir()) / "reader_own_stream.kss";
  std::ofstream(empty).close();
  Decoded run;
  run.reader.Feed(Bytes{0xC0, 0x00, 0x41});  // left open, never finished
  const ReadResult result = run.reader.ReadFile(empty);
  // The open frame ends where its stream ended, cut off, and counts there.
  ASSERT_EQ(run.sink.frames.size(), 1u);
  EXPECT_TRUE(run.sink.frames[0].cutOff);
  EXPECT_EQ(result.Stats.Frames, 0u);
  EXPECT_EQ(result.Stats.Bytes, 0u);
}

TEST(Reader, ReportsFilesThatCannotBeReadByNameAndReason) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "reader_files";
  std::filesystem::create_directories(dir);
  const auto empty = dir / "empty.kss";
  std::ofstream(empty).close();

  struct Case {
    std::filesystem::path path;
    std::string error;
    bool opened;
  };
  const std::vector<Case> cases = {
      {empty, "", true},
      {dir / "missing.kss", (dir / "missing.kss").string() + " could not be read: No such file or directory", false},
      {dir, dir.string() + " could not be read: Is a directory", false},
  };
  for (const auto& c : cases) {
    Decoded run;
    const ReadResult result = run.reader.ReadFile(c.path);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_EQ(result.Opened, c.opened);
    EXPECT_TRUE(run.sink.frames.empty());
  }
}

// A named pipe nobody writes to, a device: the window's default answers at
// once (an open that waited for a writer would hang this test), and the
// command line's choice reads a pipe it was given on purpose.
TEST(Reader, ReadsRegularFilesOnlyUnlessAPipeIsWanted) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "reader_kinds";
  std::filesystem::create_directories(dir);
  const auto pipe = dir / "pass.kss";
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  struct Case {
    std::filesystem::path path;
    FileKinds kinds;
  };
  for (const Case& c : {Case{pipe, FileKinds::RegularOnly}, Case{"/dev/null", FileKinds::RegularOnly},
                        Case{"/dev/null", FileKinds::RegularOrFifo}}) {
    Decoded run;
    const ReadResult result = run.reader.ReadFile(c.path, c.kinds);
    EXPECT_EQ(result.Error, c.path.string() + " could not be read: not a regular file");
    EXPECT_FALSE(result.Opened);
  }

  const Bytes beacon = test::Framed(Bytes(205, 0x41));
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, beacon.data(), beacon.size()), static_cast<ssize_t>(beacon.size()));
    ::close(fd);
  });
  Decoded run;
  const ReadResult result = run.reader.ReadFile(pipe, FileKinds::RegularOrFifo);
  writer.join();
  EXPECT_TRUE(result.Ok()) << result.Error;
  EXPECT_EQ(run.sink.frames.size(), 1u);
  EXPECT_EQ(result.Stats.Bytes, beacon.size());
}

}  // namespace
}  // namespace kw
