// What the live feed makes of a byte stream: beacons, skipped frames, frames
// cut by a lost connection, reception times and the recording.

#include "live_feed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "daily_recorder.h"
#include "kiss_log_reader.h"
#include "live_link.h"
#include "loopback_server.h"
#include "rx_time.h"

namespace kw::live {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Escaped and framed by hand, independently of the program's own encoder.
Bytes Framed(const Bytes& frame) {
  Bytes out = {0xC0};
  for (const std::uint8_t b : frame) {
    if (b == 0xC0 || b == 0xDB) {
      out.push_back(0xDB);
      out.push_back(b == 0xC0 ? 0xDC : 0xDD);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0xC0);
  return out;
}

// A 205-byte frame with command byte `command`, its bytes numbered from
// `seed`, FEND and FESC among them so that escapes are exercised.
Bytes Beacon(std::uint8_t seed, std::uint8_t command = 0x00) {
  Bytes frame(205);
  frame[0] = command;
  for (std::size_t i = 1; i < frame.size(); ++i) {
    frame[i] = static_cast<std::uint8_t>(seed + i * 7);
  }
  frame[50] = 0xC0;
  frame[51] = 0xDB;
  return frame;
}

Bytes Timestamp(const std::string& text) {
  Bytes frame(text.size() + 1, 0x09);
  std::copy(text.begin(), text.end(), frame.begin() + 1);
  return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

struct Seen {
  FrameKind Kind;
  Bytes Data;
  std::string RxTime;
};

class Collector final : public LiveOutput {
 public:
  void OnFrame(const Frame& frame) override {
    const auto data = frame.Data();
    Frames.push_back({frame.Kind, Bytes(data.begin(), data.end()), std::string(frame.RxTime)});
  }
  void OnState(const LinkState& state) override { States.push_back(StatusText(state, Beacons())); }
  void OnProblem(const std::string& text) override { Problems.push_back(text); }

  std::uint64_t Beacons() const {
    std::uint64_t n = 0;
    for (const Seen& seen : Frames) {
      n += seen.Kind == FrameKind::Beacon ? 1 : 0;
    }
    return n;
  }
  std::vector<Bytes> BeaconData() const {
    std::vector<Bytes> out;
    for (const Seen& seen : Frames) {
      if (seen.Kind == FrameKind::Beacon) {
        out.push_back(seen.Data);
      }
    }
    return out;
  }

  std::vector<Seen> Frames;
  std::vector<std::string> States;
  std::vector<std::string> Problems;
};

const auto kArrival = std::chrono::system_clock::time_point(std::chrono::seconds(1765592580));  // 2025-12-13 02:23:00

TEST(LiveFeed, SameBeaconsHoweverTheStreamIsCut) {
  const Bytes stream = Concat({Framed(Beacon(1)), Framed(Beacon(2)), Framed(Beacon(3))});
  const std::vector<Bytes> expected = {Beacon(1), Beacon(2), Beacon(3)};
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{100}, std::size_t{206}, stream.size()}) {
    Collector out;
    LiveFeed feed(out, nullptr, nullptr);
    feed.Connected("test");
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const std::size_t n = std::min(piece, stream.size() - at);
      feed.Received(std::span(stream).subspan(at, n), kArrival);
    }
    EXPECT_EQ(out.BeaconData(), expected) << "pieces of " << piece;
    EXPECT_EQ(feed.Counts().Beacons, 3u);
  }
}

TEST(LiveFeed, OnlyDataFramesOfPortZeroAreHandedOn) {
  Collector out;
  LiveFeed feed(out, nullptr, nullptr);
  const Bytes shortData = {0x00, 0x41, 0x42};
  const Bytes stream = Concat({Framed(Beacon(1, 0x10)),  // port 1
                               Framed(Beacon(2, 0x01)),  // TX delay command
                               Framed(Beacon(3, 0xFF)),  // return from KISS
                               Framed(shortData),        // port 0, not a beacon
                               {0xC0, 0xC0},             // empty: resynchronisation
                               Framed(Beacon(4))});
  feed.Received(stream, kArrival);
  ASSERT_EQ(out.Frames.size(), 2u);
  EXPECT_EQ(out.Frames[0].Kind, FrameKind::Other);
  EXPECT_EQ(out.Frames[0].Data, shortData);
  EXPECT_EQ(out.Frames[1].Data, Beacon(4));
  EXPECT_EQ(feed.Counts().Skipped, 3u);
  EXPECT_EQ(feed.Counts().Frames, 2u);
  EXPECT_EQ(feed.Counts().Beacons, 1u);
}

TEST(LiveFeed, AFrameCutByALostConnectionIsDropped) {
  Collector out;
  LiveFeed feed(out, nullptr, nullptr);
  const Bytes first = Concat({Framed(Beacon(1)), Framed(Beacon(2))});
  feed.Received(std::span(first).first(first.size() - 10), kArrival);  // the second is cut
  feed.ConnectionLost("test", "closed by the other side", 1);
  // The next connection starts mid-stream with no FEND of its own before
  // the rest of a frame; what precedes its first FEND is skipped.
  const Bytes second = Concat({Bytes(first.end() - 60, first.end() - 1), Framed(Beacon(3))});
  feed.Received(second, kArrival);
  EXPECT_EQ(out.BeaconData(), (std::vector<Bytes>{Beacon(1), Beacon(3)}));
  EXPECT_EQ(feed.Counts().CutByLoss, 1u);
  EXPECT_EQ(out.States.back(), "connection lost, trying again in 1 s");
}

TEST(LiveFeed, AnEndlessFrameIsDroppedAndCounted) {
  Collector out;
  LiveFeed feed(out, nullptr, nullptr);
  const Bytes start = {0xC0, 0x00};
  feed.Received(start, kArrival);
  const Bytes junk(64 * 1024, 0x55);
  for (int i = 0; i < 64; ++i) {  // 4 MiB without a FEND
    feed.Received(junk, kArrival);
  }
  const Bytes end = Concat({{0xC0}, Framed(Beacon(9))});
  feed.Received(end, kArrival);
  EXPECT_EQ(feed.Counts().TooLong, 1u);
  EXPECT_EQ(out.BeaconData(), std::vector<Bytes>{Beacon(9)});
}

TEST(LiveFeed, DatesByArrivalUnlessTheSourceSendsTimeStamps) {
  Collector out;
  LiveFeed feed(out, nullptr, nullptr);
  feed.Received(Framed(Beacon(1)), kArrival);
  feed.Received(Framed(Beacon(2)), kArrival + 61s);
  // A station replaying its log dates its beacons itself, as in a file.
  feed.Received(Concat({Framed(Timestamp("2024-03-01 06:00:00")), Framed(Beacon(3)), Framed(Beacon(4))}),
                kArrival + 62s);
  ASSERT_EQ(out.Frames.size(), 4u);
  EXPECT_EQ(out.Frames[0].RxTime, "2025-12-13 02:23:00");
  EXPECT_EQ(out.Frames[1].RxTime, "2025-12-13 02:24:01");
  EXPECT_EQ(out.Frames[2].RxTime, "2024-03-01 06:00:00");
  EXPECT_EQ(out.Frames[3].RxTime, "2024-03-01 06:00:00");
  EXPECT_EQ(feed.Counts().TimestampFrames, 1u);
}

Bytes BinaryTimestamp(std::uint64_t ms) {
  const std::string frame = EncodeBinaryTimeStamp(ms);
  return Bytes(frame.begin(), frame.end());
}

TEST(LiveFeed, OnlyAPlausibleTimeStampDatesWhatFollows) {
  struct Case {
    const char* What;
    Bytes Stamp;
    std::string Expected;  // the beacon's reception time
  };
  const std::string clock = "2025-12-13 02:23:00";  // kArrival
  const Case cases[] = {
      {"empty stamp", {0x09}, clock},
      {"text that is no time", Timestamp("hello, world"), clock},
      {"a time's shape, not a date", Timestamp("2024-02-30 06:00:00"), clock},
      {"a time's shape, no hour", Timestamp("2024-03-01 24:00:00"), clock},
      {"before 2000", Timestamp("1999-12-31 23:59:59"), clock},
      {"2100", Timestamp("2100-01-01 00:00:00"), clock},
      {"an unset station clock", Timestamp("0000-00-00 00:00:00"), clock},
      {"binary 1970", BinaryTimestamp(0), clock},
      {"binary 2100", BinaryTimestamp(4102444800000), clock},
      {"first plausible", Timestamp("2000-01-01 00:00:00"), "2000-01-01 00:00:00"},
      {"last plausible", Timestamp("2099-12-31 23:59:59"), "2099-12-31 23:59:59"},
      {"binary", BinaryTimestamp(1709294405123), "2024-03-01 12:00:05"},
  };
  for (const Case& c : cases) {
    Collector out;
    LiveFeed feed(out, nullptr, nullptr);
    feed.Connected("test");
    feed.Received(Concat({Framed(c.Stamp), Framed(Beacon(1))}), kArrival);
    ASSERT_EQ(out.Frames.size(), 1u) << c.What;
    EXPECT_EQ(out.Frames[0].RxTime, c.Expected) << c.What;
    EXPECT_EQ(feed.Counts().TimestampFrames, 1u) << c.What;
  }
}

TEST(LiveFeed, ASourcesTimeHoldsOnlyWhileItsStampsKeepComing) {
  const Bytes stamp = Framed(Timestamp("2024-03-01 06:00:00"));
  Collector out;
  LiveFeed feed(out, nullptr, nullptr);
  feed.Connected("test");
  // A stamp found in line noise: a megabyte of bytes that never make a frame
  // of port 0, with one plausible stamp inside.
  Bytes noise(1 << 20);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : noise) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(0x20 + (x >> 24) % 0x5F);  // printable: no FEND, no port-0 command
  }
  feed.Received(Concat({noise, stamp, noise, {0xC0}}), kArrival);
  feed.Received(Framed(Beacon(1)), kArrival + 60s);  // still held
  feed.Received(Framed(Beacon(2)), kArrival + 61s);  // too long since the stamp
  feed.Received(Concat({stamp, Framed(Beacon(3))}), kArrival + 70s);
  // A stamp that is no time ends the hold of the one before.
  feed.Received(Concat({Framed({0x09}), Framed(Beacon(4))}), kArrival + 71s);
  feed.Received(Concat({stamp, Framed(Beacon(5))}), kArrival + 72s);
  // The connection ends: the next one is dated by the receiver again.
  feed.ConnectionLost("test", "closed by the other side", 1);
  feed.Connected("test");
  feed.Received(Framed(Beacon(6)), kArrival + 74s);
  feed.Received(Concat({stamp, Framed(Beacon(7))}), kArrival + 75s);
  // A clock set back ends the hold as well.
  feed.Received(Framed(Beacon(8)), kArrival + 74s);

  const std::vector<std::string> expected = {
      "2024-03-01 06:00:00", "2025-12-13 02:24:01", "2024-03-01 06:00:00", "2025-12-13 02:24:11",
      "2024-03-01 06:00:00", "2025-12-13 02:24:14", "2024-03-01 06:00:00", "2025-12-13 02:24:14",
  };
  ASSERT_EQ(out.Frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out.Frames[i].RxTime, expected[i]) << "beacon " << i + 1;
  }
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kw-record-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static Bytes FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

TEST_F(RecordingTest, WritesATimeStampFrameBeforeEachFrameAsReceived) {
  Collector out;
  DailyRecorder recorder(folder_ / "logs");  // created when missing
  LiveFeed feed(out, &recorder, nullptr);
  const Bytes other = {0x00, 0xC0, 0x01};
  feed.Received(Concat({Framed(other), Framed(Beacon(1, 0x10))}), kArrival);
  const fs::path file = folder_ / "logs" / "kittiwake-2025-12-13.kss";
  // The frame's escapes as they came; the port-1 frame is not recorded.
  EXPECT_EQ(FileBytes(file), Concat({Framed(Timestamp("2025-12-13 02:23:00")), Framed(other)}));
}

TEST_F(RecordingTest, TheRecordingOpensAgainWithTheSameRecords) {
  Collector out;
  {
    DailyRecorder recorder(folder_);
    LiveFeed feed(out, &recorder, nullptr);
    feed.Received(Concat({Framed(Beacon(1)), Framed(Beacon(2))}), kArrival);
    feed.Received(Concat({Framed(Timestamp("2024-03-01 06:00:00")), Framed(Beacon(3))}), kArrival + 5s);
    // A new UTC day begins a new file; the one before is appended to no more.
    // The source's stamp of hours ago no longer holds: the receiver dates it.
    feed.Received(Framed(Beacon(4)), kArrival + 22h);
  }
  EXPECT_TRUE(fs::exists(folder_ / "kittiwake-2025-12-14.kss"));

  Collector reopened;
  struct Reopen final : FrameSink {
    explicit Reopen(Collector& c) : Target(c) {}
    void OnFrame(const Frame& frame) override {
      if (frame.Kind == FrameKind::Beacon) {
        Target.OnFrame(frame);
      }
    }
    Collector& Target;
  } sink(reopened);
  KissLogReader reader;  // as a log file is read
  reader.AddSink(sink);
  for (const char* day : {"kittiwake-2025-12-13.kss", "kittiwake-2025-12-14.kss"}) {
    ASSERT_TRUE(reader.ReadFile(folder_ / day).Ok());
  }
  ASSERT_EQ(reopened.Frames.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reopened.Frames[i].Data, out.Frames[i].Data) << i;
    EXPECT_EQ(reopened.Frames[i].RxTime, out.Frames[i].RxTime) << i;
  }
  EXPECT_EQ(out.Frames[2].RxTime, "2024-03-01 06:00:00");
  EXPECT_EQ(out.Frames[3].RxTime, "2025-12-14 00:23:00");
}

TEST_F(RecordingTest, ReceptionGoesOnWhenTheRecordingCannotBeWritten) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "not-a-folder") << "x";
  Collector out;
  DailyRecorder recorder(folder_ / "not-a-folder" / "logs");
  LiveFeed feed(out, &recorder, nullptr);
  feed.Received(Concat({Framed(Beacon(1)), Framed(Beacon(2))}), kArrival);
  EXPECT_EQ(out.Beacons(), 2u);
  ASSERT_EQ(out.Problems.size(), 1u);  // said once, not per frame
  EXPECT_NE(out.Problems[0].find("could not be written: Not a directory; reception goes on"), std::string::npos)
      << out.Problems[0];
}

// The whole path over a real socket: frames split across reads, the
// connection dropped mid-frame, and the link back by itself.
TEST(LiveFeedOverTcp, DropsTheCutFrameAndCarriesOnAfterReconnecting) {
  testing::LoopbackServer server;
  Collector out;
  LiveFeed feed(out, nullptr, nullptr);
  StopSignal stop;
  auto source = MakeTcpSource("127.0.0.1", server.Port());
  std::thread link([&] { RunLink(*source, feed, stop, LinkTiming{10}); });

  ASSERT_TRUE(server.Accept());
  const Bytes first = Concat({Framed(Beacon(1)), Framed(Beacon(2))});
  server.Send(std::span(first).first(100));
  std::this_thread::sleep_for(20ms);
  server.Send(std::span(first).subspan(100, first.size() - 150));  // beacon 2 is cut
  std::this_thread::sleep_for(20ms);
  server.CloseClient();
  ASSERT_TRUE(server.Accept());
  server.Send(Concat({Framed(Beacon(3)), Framed(Beacon(4))}));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (feed.Counts().Beacons < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  stop.Raise();
  link.join();
  EXPECT_EQ(out.BeaconData(), (std::vector<Bytes>{Beacon(1), Beacon(3), Beacon(4)}));
  EXPECT_EQ(feed.Counts().CutByLoss, 1u);
}

}  // namespace
}  // namespace kw::live
