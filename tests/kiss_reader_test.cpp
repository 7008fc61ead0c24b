/*
 * Tests the KISS log reader by feeding it byte streams and checking what its sinks receive and
 * what statistics it keeps. Each test builds a Decoded, which attaches a recording sink and a HEX
 * writer to one KissLogReader. Read then feeds the bytes, finishes the stream and copies the
 * stats, so Lines and Sink show the outcome. The framing cases check FEND handling and skipped
 * bytes through the HEX lines. The other tests check un-escaping, dispatch by command byte and
 * length, reception times from time-stamp frames, long frames, and how ReadFile treats empty,
 * missing, directory, pipe and device paths.
 */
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
  FrameKind Kind;
  std::uint64_t Offset;
  // The frame's bytes as they stand in the file after the opening FEND, escapes kept. The
  // long-frame test expects at most Frame::kHeldRaw of them, while RawLength counts all of them.
  Bytes Raw;
  std::uint64_t RawLength;
  // Bytes after un-escaping, the command byte first. The long-frame test expects at most 512 of
  // them kept, while Length counts all of them.
  Bytes Data;
  std::uint64_t Length;
  std::string RxTime;
  // Set when the stream ended before a closing FEND came.
  bool CutOff;
};

struct Collected final : FrameSink {
  std::vector<Seen> Frames;
  void OnFrame(const Frame& f) override {
    // Every span and the time are copied into owned storage, so the tests can read them after the
    // call has returned.
    Frames.push_back({f.Kind, f.Offset, Bytes(f.Raw.begin(), f.Raw.end()), f.RawLength,
                      Bytes(f.Data().begin(), f.Data().end()), f.Length, std::string(f.RxTime), f.CutOff});
  }
  // Only frames the reader classed as beacons, in the order they came, with their un-escaped data.
  std::vector<Bytes> Beacons() const {
    std::vector<Bytes> out;
    for (const Seen& f : Frames) {
      if (f.Kind == FrameKind::Beacon) {
        out.push_back(f.Data);
      }
    }
    return out;
  }
  // The reception time each beacon was given; it is empty while no time-stamp frame has been read
  // in this reader.
  std::vector<std::string> BeaconRxTimes() const {
    std::vector<std::string> out;
    for (const Seen& f : Frames) {
      if (f.Kind == FrameKind::Beacon) {
        out.push_back(f.RxTime);
      }
    }
    return out;
  }
};

// A reader with two sinks: one that records every frame and the HEX writer
// as the command line streams it.
struct Decoded {
  explicit Decoded(ReaderOptions options = {}) : Reader(options) {
    Reader.AddSink(Sink);
    Reader.AddSink(Hex);
  }
  Collected Sink;
  std::string Dump;
  // Dump is declared before Out, so the string exists when ToString is given it; Hex in turn needs
  // Out to be built first.
  TextOutput Out = TextOutput::ToString(Dump);
  HexDumpWriter Hex{Out};
  // Being declared after the sinks, Reader is destroyed before the Collected and HexDumpWriter it
  // was handed.
  KissLogReader Reader;
  ReadStats Stats;

  std::vector<std::string> Lines() {
    // Commits the HEX output into Dump before splitting it, so the lines written so far are there.
    // Every line, the last one too, is expected to end in CRLF.
    Out.Commit();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < Dump.size();) {
      const std::size_t end = Dump.find("\r\n", at);
      lines.push_back(Dump.substr(at, end - at));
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
      // Each call gets a one-byte span over the loop variable, valid only for that call.
      run.Reader.Feed({&b, 1});
    }
  } else {
    run.Reader.Feed(bytes);
  }
  // Finish closes a frame the input left open, so a file that ends inside a frame still yields it.
  // Stats is read only after Finish, so it includes what Finish adds.
  run.Reader.Finish();
  run.Stats = run.Reader.Stats();
}

struct FramingCase {
  const char* Name;
  Bytes Input;
  std::vector<std::string> Lines;
  // The count the reader's BytesSkipped must reach: bytes that lay outside any frame.
  std::uint64_t Skipped;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.Name; }

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, GivesTheHexLinesOfEveryFrame) {
  // Both ways of feeding must give the same lines and the same skipped count.
  for (bool bytewise : {false, true}) {
    Decoded run;
    Read(run, GetParam().Input, bytewise);
    EXPECT_EQ(run.Lines(), GetParam().Lines) << (bytewise ? "byte by byte" : "whole");
    EXPECT_EQ(run.Stats.BytesSkipped, GetParam().Skipped);
  }
}

// Bytes before the first FEND are skipped, as with 0x11 0x22 giving 2. Three FENDs in a row give
// one empty frame, C0 C0, and a fourth adds nothing. A frame the file ends inside still gets its
// closing C0 in the line. A time-stamp frame (command 0x09) gets no line.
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
    [](const auto& p) { return std::string(p.param.Name); });

struct UnescapeCase {
  Bytes Raw;       // frame bytes after the command byte, as in the file
  Bytes Expected;  // after un-escaping
};

// Un-escaping runs once from left to right. DB DC gives C0 and DB DD gives DB, and a DB made this
// way is not read again, so DB DD DC gives DB DC. A DB followed by any other byte, or standing
// last, is kept as it is. In DB DB DC the first DB stays and the pair after it becomes C0.
TEST(Reader, UnescapesInOnePassLeftToRight) {
  const std::vector<UnescapeCase> cases = {
      {{0xDB, 0xDC}, {0xC0}},       {{0xDB, 0xDD}, {0xDB}},       {{0xDB, 0xDD, 0xDC}, {0xDB, 0xDC}},
      {{0xDB, 0x41}, {0xDB, 0x41}}, {{0x41, 0xDB}, {0x41, 0xDB}}, {{0xDB, 0xDB, 0xDC}, {0xDB, 0xC0}},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      Decoded run;
      // Each frame opens with command byte 0x00, which is dropped when the data is compared from
      // index 1.
      Bytes file{0xC0, 0x00};
      file.insert(file.end(), c.Raw.begin(), c.Raw.end());
      file.push_back(0xC0);
      Read(run, file, bytewise);
      ASSERT_EQ(run.Sink.Frames.size(), 1u);
      const Bytes& data = run.Sink.Frames[0].Data;
      EXPECT_EQ(Bytes(data.begin() + 1, data.end()), c.Expected);
    }
  }
}

// C0 is written as DB DC and DB as DB DD, while DC and DD alone stay as they are. AppendFramed
// wraps the escaped bytes in FENDs.
TEST(Kiss, EscapingWritesFendAndFescAsTheirPairs) {
  Bytes out{0x99};
  kiss::AppendEscaped(out, Bytes{0x41, 0xC0, 0xDB, 0xDC, 0xDD});
  EXPECT_EQ(out, (Bytes{0x99, 0x41, 0xDB, 0xDC, 0xDB, 0xDD, 0xDC, 0xDD}));
  Bytes framed;
  kiss::AppendFramed(framed, Bytes{0xC0});
  EXPECT_EQ(framed, (Bytes{0xC0, 0xDB, 0xDC, 0xC0}));
}

// The expected counts make with_escape (205 bytes once un-escaped) and other_command beacons, and
// raw205_with_escape (204 bytes after un-escaping) neither. long_timestamp becomes the one
// time-stamp frame and leaves a 19-character reception time.
TEST(Reader, DispatchesByCommandByteAndLengthAfterUnescaping) {
  const test::BeaconBuilder beacon;
  Bytes with_escape = beacon;
  with_escape[150] = 0xC0;  // takes 206 bytes in the file, 205 after un-escaping
  Bytes raw205_with_escape = beacon;
  raw205_with_escape[149] = 0xDB;
  raw205_with_escape[150] = 0xDC;  // 205 bytes in the file, 204 after un-escaping
  Bytes long_timestamp = beacon;
  // Command 0x09 is the one the framing cases treat as a time-stamp frame.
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
  const auto beacons = run.Sink.Beacons();
  ASSERT_EQ(beacons.size(), 2u);
  EXPECT_EQ(beacons[0], with_escape);
  // With default options a command byte of 0x10 still gives a beacon; the live-options test below
  // narrows this.
  EXPECT_EQ(beacons[1][0], 0x10);
  EXPECT_EQ(run.Stats.TimestampFrames, 1u);
  EXPECT_EQ(run.Stats.Beacons, 2u);
  EXPECT_EQ(run.Stats.Frames, 4u);
  EXPECT_EQ(run.Reader.RxTime().size(), 19u);
  EXPECT_EQ(run.Lines().size(), 3u);  // the 205-byte time-stamp frame has none
}

// MaxFrameLength of 64 KiB, that is 65536, makes both 70000-byte frames TooLong, the time-stamp
// one as well. BeaconCommand 0x00 turns the 205-byte port-1 frame with command 0x10 into Other.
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
  for (const Seen& f : run.Sink.Frames) {
    kinds.push_back(f.Kind);
  }
  EXPECT_EQ(kinds, (std::vector<FrameKind>{FrameKind::Timestamp, FrameKind::Other, FrameKind::TooLong,
                                           FrameKind::TooLong, FrameKind::Beacon}));
  EXPECT_EQ(run.Stats.FramesTooLong, 2u);
  EXPECT_EQ(run.Stats.Beacons, 1u);
  // The over-long time stamp dated nothing.
  EXPECT_EQ(run.Sink.Frames.back().RxTime, "2018-02-21 12:34:56");
}

TEST(Reader, GivesEveryFrameItsOffsetRawBytesAndEnding) {
  // Offsets:  0    1  2  3  4    5   6  7    8   9  10   11
  const Bytes log{0x11, 0xC0, 0x00, 0xDB, 0xDC, 0xC0, 0xC0, 0xC0, 0x00, 0x42, 0xC0, 0x05};
  // A frame's offset is its first byte after the opening FEND, and an empty frame's is its closing
  // FEND. 0x11 at 0 is skipped and the frame opened at 1 starts at 2. The FEND at 7 closes the
  // empty frame and opens the frame at 8. The FEND at 10 closes that one and opens the last, which
  // the end of input cuts off at 11.
  for (bool bytewise : {false, true}) {
    Decoded run;
    Read(run, log, bytewise);
    ASSERT_EQ(run.Sink.Frames.size(), 4u);
    const Seen& escaped = run.Sink.Frames[0];
    EXPECT_EQ(escaped.Offset, 2u);
    EXPECT_EQ(escaped.Raw, (Bytes{0x00, 0xDB, 0xDC}));
    EXPECT_EQ(escaped.Data, (Bytes{0x00, 0xC0}));
    EXPECT_EQ(escaped.Kind, FrameKind::Other);
    const Seen& empty = run.Sink.Frames[1];
    EXPECT_EQ(empty.Kind, FrameKind::Empty);
    EXPECT_EQ(empty.Offset, 7u);  // where its closing FEND stands
    EXPECT_TRUE(empty.Raw.empty());
    EXPECT_EQ(run.Sink.Frames[2].Offset, 8u);
    EXPECT_FALSE(run.Sink.Frames[2].CutOff);
    const Seen& last = run.Sink.Frames[3];  // opened by the shared FEND, cut off by the end
    EXPECT_EQ(last.Offset, 11u);
    EXPECT_EQ(last.Raw, Bytes{0x05});
    EXPECT_TRUE(last.CutOff);
    EXPECT_EQ(run.Stats.BytesSkipped, 1u);
    EXPECT_EQ(run.Stats.Bytes, log.size());
  }
}

// Beacons before any time-stamp frame get an empty time. Each time-stamp frame replaces the whole
// time, so the shorter 2018-02 keeps nothing of the longer time before it.
TEST(Reader, ReceptionTimeComesOnlyFromTimestampFrames) {
  const test::BeaconBuilder beacon;
  Decoded run;
  Read(run,
       test::Concat({test::Framed(beacon), test::Framed(test::TimestampFrame("2018-02-21 12:34:56")),
                     test::Framed(beacon), test::Framed(beacon),
                     // A short time-stamp frame after a longer one: only its own bytes.
                     test::Framed(test::TimestampFrame("2018-02")), test::Framed(beacon)}),
       false);
  EXPECT_EQ(run.Sink.BeaconRxTimes(),
            (std::vector<std::string>{"", "2018-02-21 12:34:56", "2018-02-21 12:34:56", "2018-02"}));
  EXPECT_EQ(run.Sink.Frames[1].RxTime, "2018-02-21 12:34:56");  // a time stamp carries the time it sets

  // The time carries over to the next stream (the next file, the next open).
  run.Reader.Feed(test::Framed(beacon));
  run.Reader.Finish();
  EXPECT_EQ(run.Sink.BeaconRxTimes().back(), "2018-02");
}

// For frames over 512 bytes, Data holds the first 512 and Length the full count, and Raw holds up
// to Frame::kHeldRaw. Byte 511 is set to 0x5A to check that the last byte kept is the right one.
TEST(Reader, LongFramesKeepTheirFirst512BytesAndAreNoBeacons) {
  for (std::size_t length : {513u, 70000u}) {
    Bytes frame(length, 0x41);
    frame[0] = 0x00;
    frame[511] = 0x5A;
    for (bool bytewise : {false, true}) {
      Decoded run;
      Read(run, test::Framed(frame), bytewise);
      ASSERT_EQ(run.Sink.Frames.size(), 1u);
      const Seen& seen = run.Sink.Frames[0];
      EXPECT_EQ(seen.Kind, FrameKind::Other);
      EXPECT_EQ(seen.Length, length);
      EXPECT_EQ(seen.Data.size(), 512u);
      EXPECT_EQ(seen.Data[511], 0x5A);
      EXPECT_EQ(seen.RawLength, length);
      EXPECT_EQ(seen.Raw.size(), std::min<std::size_t>(length, Frame::kHeldRaw));
      EXPECT_EQ(Bytes(seen.Raw.begin(), seen.Raw.begin() + 512), Bytes(frame.begin(), frame.begin() + 512));
      const auto lines = run.Lines();
      ASSERT_EQ(lines.size(), 1u);
      // The line is "C0 ", then two digits and a space for each byte, then "C0": 3 + 3 * length +
      // 2, as in C0 00 41 C0 being 11 for two bytes.
      EXPECT_EQ(lines[0].size(), 3 * length + 5);  // every byte, held or not
    }
  }
}

TEST(Reader, AFileIsAStreamOfItsOwn) {
  const auto empty = std::filesystem::path(::testing::TempDir()) / "reader_own_stream.kss";
  std::ofstream(empty).close();
  Decoded run;
  run.Reader.Feed(Bytes{0xC0, 0x00, 0x41});  // left open, never finished
  // ReadFile starts its own stream. The frame the earlier Feed left open is closed as cut off
  // before the file is read, and the file's own stats count nothing of it.
  const ReadResult result = run.Reader.ReadFile(empty);
  // The open frame ends where its stream ended, cut off, and counts there.
  ASSERT_EQ(run.Sink.Frames.size(), 1u);
  EXPECT_TRUE(run.Sink.Frames[0].CutOff);
  EXPECT_EQ(result.Stats.Frames, 0u);
  EXPECT_EQ(result.Stats.Bytes, 0u);
}

TEST(Reader, ReportsFilesThatCannotBeReadByNameAndReason) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "reader_files";
  std::filesystem::create_directories(dir);
  const auto empty = dir / "empty.kss";
  std::ofstream(empty).close();

  struct Case {
    std::filesystem::path Path;
    std::string Error;
    bool Opened;
  };
  // An empty file opens with no error. A missing path or a directory gives the path, then "could
  // not be read:" and the system's error text.
  const std::vector<Case> cases = {
      {empty, "", true},
      {dir / "missing.kss", (dir / "missing.kss").string() + " could not be read: No such file or directory", false},
      {dir, dir.string() + " could not be read: Is a directory", false},
  };
  for (const auto& c : cases) {
    Decoded run;
    const ReadResult result = run.Reader.ReadFile(c.Path);
    EXPECT_EQ(Describe(result.Error), c.Error);
    EXPECT_EQ(result.Opened, c.Opened);
    EXPECT_TRUE(run.Sink.Frames.empty());
  }
}

// A named pipe nobody writes to, a device: the window's default answers at
// once (an open that waited for a writer would hang this test), and the
// command line's choice reads a pipe it was given on purpose.
TEST(Reader, ReadsRegularFilesOnlyUnlessAPipeIsWanted) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "reader_kinds";
  std::filesystem::create_directories(dir);
  const auto pipe = dir / "pass.kss";
  // Clears any pipe already at this path, since mkfifo fails when the path exists.
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  struct Case {
    std::filesystem::path Path;
    FileKinds Kinds;
  };
  // /dev/null is a device, neither regular nor a FIFO, so it is refused under both kinds.
  for (const Case& c : {Case{pipe, FileKinds::RegularOnly}, Case{"/dev/null", FileKinds::RegularOnly},
                        Case{"/dev/null", FileKinds::RegularOrFifo}}) {
    Decoded run;
    const ReadResult result = run.Reader.ReadFile(c.Path, c.Kinds);
    EXPECT_EQ(Describe(result.Error), c.Path.string() + " could not be read: not a regular file");
    EXPECT_FALSE(result.Opened);
  }

  const Bytes beacon = test::Framed(Bytes(205, 0x41));
  // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
  // thread alongside ReadFile and is joined after ReadFile returns.
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, beacon.data(), beacon.size()), static_cast<ssize_t>(beacon.size()));
    ::close(fd);
  });
  Decoded run;
  const ReadResult result = run.Reader.ReadFile(pipe, FileKinds::RegularOrFifo);
  writer.join();
  EXPECT_TRUE(result.Ok()) << Describe(result.Error);
  EXPECT_EQ(run.Sink.Frames.size(), 1u);
  EXPECT_EQ(result.Stats.Bytes, beacon.size());
}

}  // namespace
}  // namespace kw
