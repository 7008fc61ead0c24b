/*
 * Tests the beacon simulator and the channel coding it shares with the decoder. A seeded
 * BeaconSimulator writes a KISS log through a ByteSink, one timestamp frame followed by one beacon
 * frame per beacon. Advance and Current replay the same run as a model, so the log can be cut
 * apart with Unframe and compared with EncodeBeacon of the model's values, or fed through
 * KissLogReader and DecodeChannels and compared channel by channel within half a raw step. Further
 * tests pin the raw coding of each channel, the beacon header, the reception-time format, and the
 * three ways writing stops: done, a refusing sink, or the calendar's end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "beacon_decoder.h"
#include "beacon_simulator.h"
#include "frame_buffer.h"
#include "kiss.h"
#include "rx_time.h"
#include "kiss_log_reader.h"

namespace kw::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes MakeLog(const SimOptions& options, std::uint64_t beacons) {
  Bytes log;
  BeaconSimulator simulator(options);
  // Writes exactly the requested number of beacons into the vector and checks that the result
  // reports completion with a byte count equal to what the vector received.
  const WriteResult result = simulator.WriteBeacons(beacons, AppendTo(log));
  EXPECT_EQ(result.Stop, WriteResult::Stop::Done);
  EXPECT_EQ(result.Beacons, beacons);
  EXPECT_EQ(result.Bytes, log.size());
  return log;
}

// The beacons the simulator would write for `options`, values and all.
std::vector<SimBeacon> ModelRun(const SimOptions& options, std::size_t beacons) {
  std::vector<SimBeacon> run;
  BeaconSimulator simulator(options);
  // A fresh simulator with the same options takes the same path as MakeLog's, so run[k] is the
  // k-th beacon written; a false Advance ends the run early.
  while (run.size() < beacons && simulator.Advance()) {
    run.push_back(simulator.Current());
  }
  return run;
}

FrameBuffer ToFrameBuffer(const BeaconFrame& frame) {
  FrameBuffer buffer;
  // Copies the frame into the start of a FrameBuffer, the type the decoder functions read.
  std::copy(frame.begin(), frame.end(), buffer.MutableData());
  return buffer;
}

ChannelValues Decode(const BeaconFrame& frame) {
  ChannelValues values;
  DecodeChannels(ToFrameBuffer(frame), values);
  return values;
}

// Nearest raw value: at most half a step away, plus the rounding of doubles.
double HalfStep(int channel, double value) { return RawStep(channel) / 2 + 1e-9 * std::max(1.0, std::abs(value)); }

// Cuts a log into its un-escaped frames, insisting on the layout the
// simulator promises: FEND frame FEND, back to back, valid escapes only.
struct Unframed {
  std::vector<Bytes> Frames;
  std::vector<std::size_t> LengthInFile;  // escaped length, FENDs excluded
};

// Each frame must open with FEND; FESC TFEND becomes FEND and FESC TFESC becomes FESC.
// LengthInFile counts the escaped bytes between the FENDs, so a length above the raw one means
// escapes were written. A failed check is recorded and the scan goes on, reading a cut-off
// escape's second byte as 0.
Unframed Unframe(const Bytes& log) {
  Unframed out;
  std::size_t i = 0;
  while (i < log.size()) {
    EXPECT_EQ(log[i], kiss::FEND) << "frame opening at offset " << i;
    const std::size_t first = ++i;
    Bytes frame;
    while (i < log.size() && log[i] != kiss::FEND) {
      if (log[i] == kiss::FESC) {
        EXPECT_LT(i + 1, log.size());
        const std::uint8_t next = i + 1 < log.size() ? log[i + 1] : 0;
        EXPECT_TRUE(next == kiss::TFEND || next == kiss::TFESC) << "bad escape at offset " << i;
        frame.push_back(next == kiss::TFEND ? kiss::FEND : kiss::FESC);
        i += 2;
      } else {
        frame.push_back(log[i++]);
      }
    }
    EXPECT_LT(i, log.size()) << "frame without its closing FEND";
    out.LengthInFile.push_back(i - first);
    out.Frames.push_back(std::move(frame));
    // Steps over the closing FEND; the next byte must open a new frame, since no FEND is shared
    // between frames.
    ++i;
  }
  return out;
}

TEST(BeaconSimulatorTest, SeedAloneDecidesTheLog) {
  SimOptions options;
  options.Seed = 7;
  const Bytes first = MakeLog(options, 400);
  EXPECT_EQ(MakeLog(options, 400), first);
  options.Seed = 8;
  EXPECT_NE(MakeLog(options, 400), first);
}

TEST(BeaconSimulatorTest, LogIsTimestampThenBeaconFramesThroughout) {
  SimOptions options;
  options.Seed = 3;
  options.Start = *ParseRxTime("2023-12-31 23:55:00");
  const Bytes log = MakeLog(options, 2000);
  const std::vector<SimBeacon> model = ModelRun(options, 2000);
  const Unframed unframed = Unframe(log);
  ASSERT_EQ(unframed.Frames.size(), 4000U);

  const BeaconFrame header = BeaconTemplate(options.Identity);
  std::int64_t previous = -1;
  std::size_t escapedBeacons = 0;
  // Even indices hold timestamp frames and odd ones the beacons; the model's beacon k/2 must
  // encode to exactly the beacon frame.
  for (std::size_t k = 0; k < unframed.Frames.size(); k += 2) {
    const Bytes& stamp = unframed.Frames[k];
    // A timestamp frame is the timestamp command byte followed by kRxTimeLength characters of
    // reception time, and the times must strictly increase.
    ASSERT_EQ(stamp.size(), 1 + kw::kRxTimeLength);
    EXPECT_EQ(stamp[0], kiss::CMD_TIMESTAMP);
    const auto time = ParseRxTime(std::string(stamp.begin() + 1, stamp.end()));
    ASSERT_TRUE(time.has_value()) << std::string(stamp.begin() + 1, stamp.end());
    EXPECT_GT(*time, previous);
    previous = *time;

    const Bytes& beacon = unframed.Frames[k + 1];
    ASSERT_EQ(beacon.size(), kiss::BEACON_LENGTH);
    // The first 103 bytes match the identity's template header, and bytes 166 to 186 are all zero.
    EXPECT_TRUE(std::equal(header.begin(), header.begin() + 103, beacon.begin()));
    EXPECT_TRUE(std::all_of(beacon.begin() + 166, beacon.begin() + 187, [](auto b) { return b == 0; }));
    const BeaconFrame expected = EncodeBeacon(model[k / 2].Values, options.Identity);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), beacon.begin())) << "beacon " << k / 2;
    if (unframed.LengthInFile[k + 1] > kiss::BEACON_LENGTH) {
      ++escapedBeacons;
    }
  }
  EXPECT_EQ(std::string(unframed.Frames[0].begin() + 1, unframed.Frames[0].end()), "2023-12-31 23:55:00");
  // Counters and clocks take every byte value in time, FEND and FESC too.
  EXPECT_GT(escapedBeacons, 0U);
}

TEST(BeaconSimulatorTest, SizeTargetEndsOnTheFirstBeaconReachingIt) {
  for (const std::uint64_t target : {0ULL, 1ULL, 100000ULL, 300000ULL}) {
    Bytes log;
    BeaconSimulator simulator({});
    const WriteResult result = simulator.WriteAtLeast(target, AppendTo(log));
    EXPECT_EQ(result.Stop, WriteResult::Stop::Done);
    EXPECT_EQ(result.Bytes, log.size());
    EXPECT_GE(log.size(), target);
    const Unframed unframed = Unframe(log);
    ASSERT_EQ(unframed.Frames.size(), 2 * result.Beacons);
    if (target == 0) {
      EXPECT_EQ(result.Beacons, 0U);
    } else {
      // The last timestamp and beacon pair fills its escaped lengths plus two FENDs each in the
      // file. Without that pair the log must fall short of the target, so no beacon was written
      // beyond the one that reached it.
      const std::size_t lastBeacon = 2 + unframed.LengthInFile.back() + 2 + unframed.LengthInFile.end()[-2];
      EXPECT_LT(log.size() - lastBeacon, target);
    }
  }
}

TEST(BeaconSimulatorTest, RefusingSinkStopsTheWritingWithWhatItTookCounted) {
  std::uint64_t taken = 0;
  int calls = 0;
  const ByteSink sink = [&](std::span<const std::uint8_t> bytes) {
    // The sink accepts two calls and refuses the third; bytes offered on the refused call are not
    // counted, so Bytes equals what the first two calls took.
    if (++calls > 2) {
      return false;
    }
    taken += bytes.size();
    return true;
  };
  BeaconSimulator simulator({});
  const WriteResult result = simulator.WriteBeacons(100000, sink);
  EXPECT_EQ(result.Stop, WriteResult::Stop::SinkFailed);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(result.Bytes, taken);
  EXPECT_GT(result.Beacons, 0U);
  EXPECT_LT(result.Beacons, 100000U);
}

TEST(ChannelCodingTest, EveryRawValueOnTheGridComesBackThroughTheDecoder) {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const std::uint32_t max = RawMax(ch);
    // Ends, middle and near-end raw values, plus 0xC0 and 0xDB, the KISS FEND and FESC byte
    // values, which force escapes inside the frame.
    for (const std::uint32_t raw : {0U, 1U, 0xC0U, 0xDBU, max / 3, max / 2 + 1, max - 1, max}) {
      EngineeringValues values{};
      values[static_cast<std::size_t>(ch)] = DecodeRaw(ch, raw);
      const BeaconFrame frame = EncodeBeacon(values);
      EXPECT_EQ(EncodeRaw(ch, values[static_cast<std::size_t>(ch)]), raw) << "channel " << ch;
      // The decoder sees exactly the value the simulator meant.
      EXPECT_EQ(AsDouble(Decode(frame)[static_cast<std::size_t>(ch)]), DecodeRaw(ch, raw))
          << "channel " << ch << " raw " << raw;
    }
  }
}

TEST(ChannelCodingTest, ValuesBetweenRawStepsLandOnTheNearestOne) {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const double low = DecodeRaw(ch, 0);
    const double high = DecodeRaw(ch, RawMax(ch));
    for (const double at : {0.0, 0.1234, 0.5, 0.77777, 1.0}) {
      // Points spread across the range, shifted 0.3 of a step off the grid; the top one would pass
      // high, so it is clamped to keep every tested value in range.
      const double value = low + (high - low) * at + RawStep(ch) * 0.3;
      const double inRange = std::min(value, high);
      EngineeringValues values{};
      values[static_cast<std::size_t>(ch)] = inRange;
      const double decoded = AsDouble(Decode(EncodeBeacon(values))[static_cast<std::size_t>(ch)]);
      EXPECT_NEAR(decoded, inRange, HalfStep(ch, inRange)) << "channel " << ch;
    }
    // Beyond the field's reach, the nearer end of it.
    EXPECT_EQ(EncodeRaw(ch, low - 1e6), 0U);
    // Minus infinity gives raw 0 and a huge value gives RawMax, while NaN has no nearest value and
    // throws invalid_argument.
    EXPECT_EQ(EncodeRaw(ch, -std::numeric_limits<double>::infinity()), 0U);
    EXPECT_EQ(EncodeRaw(ch, high + 1e12), RawMax(ch));
    EXPECT_THROW(EncodeRaw(ch, std::nan("")), std::invalid_argument);
  }
}

TEST(ChannelCodingTest, DocumentedReadingsDecodeAsDocumented) {
  struct Case {
    int Channel;
    std::uint32_t Raw;
    double Expected;
  };
  // Worked out by hand from the decoding table.
  const Case cases[] = {
      {3, 4294967295U, 4294967295.0},
      {5, 1000, 32000.0},
      {7, 2150, 21.5},
      {11, 320, 0.0},
      {11, 1343, 3300.0},
      {12, 1023, 3.3 * 41 / 27},
      {13, 155, 0.0},
      {18, 1023, 5.5},
      {19, 1023, 3.3 * 101 / 91},
      {22, 1023, 8.58},
      {32, 0, -172.0},
      {32, 128, -170.35},
      {37, 0, -73.0},
      {38, 0, -68.0},
      {39, 0, -67.84},
      {41, 255, -67.76031},
  };
  for (const Case& c : cases) {
    // A tolerance of 1e-5 absorbs the rounding in fractions such as 3.3 * 41 / 27.
    EXPECT_NEAR(DecodeRaw(c.Channel, c.Raw), c.Expected, 1e-5) << "channel " << c.Channel;
  }
  EXPECT_EQ(RawMax(41), 0xFFU);
  // Channel 42 is outside the decoding table, so DecodeRaw throws out_of_range rather than
  // guessing.
  EXPECT_THROW(DecodeRaw(42, 0), std::out_of_range);
}

TEST(BeaconFrameTest, HeaderShowsCallSignsAndTextAsTheDecoderReadsThem) {
  BeaconIdentity identity;
  const FrameBuffer frame = ToFrameBuffer(BeaconTemplate(identity));
  std::string address;
  FormatAddressLine(frame, address);
  EXPECT_EQ(address, "KT1WK -1 -> CQ    ");
  EXPECT_EQ(frame.At(8), 0x60);
  EXPECT_EQ(frame.At(15), 0x63);
  EXPECT_EQ(BeaconTextOf(frame), kDefaultBeaconText);

  identity.Text = "short";
  // A short text is padded with spaces to fill the field: "short" plus 80 spaces makes 85
  // characters.
  EXPECT_EQ(BeaconTextOf(ToFrameBuffer(BeaconTemplate(identity))), "short" + std::string(80, ' '));

  // Each identity has one fault: a 7-letter destination, SSID 16, a non-ASCII byte in the source,
  // or an 86-character text, one more than the 85 the field holds.
  std::vector<BeaconIdentity> bad(4);
  bad[0].Destination = "TOOLONG";
  bad[1].DestinationSsid = 16;
  bad[2].Source = "KT\x80WK";
  bad[3].Text = std::string(86, 'x');
  for (const BeaconIdentity& wrong : bad) {
    EXPECT_THROW(BeaconTemplate(wrong), std::invalid_argument);
  }
}

// The whole log through the project's own reader and decoder gives back the
// reception times and engineering values the model produced.
class CollectBeacons final : public FrameSink {
 public:
  void OnFrame(const Frame& frame) override {
    // Timestamp frames are skipped here; their time reaches this sink as the beacon frame's
    // RxTime.
    if (frame.Kind != FrameKind::Beacon) {
      return;
    }
    ChannelValues values;
    DecodeChannels(*frame.Cells, values);
    Decoded.push_back(values);
    RxTimes.emplace_back(frame.RxTime);
  }
  std::vector<ChannelValues> Decoded;
  std::vector<std::string> RxTimes;
};

TEST(BeaconSimulatorTest, LogReadsBackAsTheModelledValues) {
  SimOptions options;
  options.Seed = 11;
  const std::size_t count = 1500;
  const std::vector<SimBeacon> model = ModelRun(options, count);
  const Bytes log = MakeLog(options, count);

  CollectBeacons sink;
  KissLogReader reader;
  reader.AddSink(sink);
  reader.Feed(log);
  reader.Finish();
  // A log read back without skipped bytes and with one timestamp per beacon confirms the framing
  // as the reader sees it.
  EXPECT_EQ(reader.Stats().BytesSkipped, 0U);
  EXPECT_EQ(reader.Stats().TimestampFrames, count);
  ASSERT_EQ(sink.Decoded.size(), count);

  for (std::size_t k = 0; k < count; ++k) {
    EXPECT_EQ(sink.RxTimes[k], FormatRxTime(model[k].RxTime));
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const double want = model[k].Values[static_cast<std::size_t>(ch)];
      EXPECT_NEAR(AsDouble(sink.Decoded[k][static_cast<std::size_t>(ch)]), want, HalfStep(ch, want))
          << "beacon " << k << " channel " << ch;
    }
  }
}

TEST(BeaconSimulatorTest, ModelFollowsPassesOrbitAndOnBoardCounters) {
  SimOptions options;
  options.Seed = 5;
  options.RebootChance = 0.3;
  const std::vector<SimBeacon> run = ModelRun(options, 6000);
  ASSERT_EQ(run.size(), 6000U);

  auto value = [](const SimBeacon& b, int ch) { return b.Values[static_cast<std::size_t>(ch)]; };
  // A gap of more than 30 minutes between consecutive beacons starts a new pass; within a pass
  // beacons come 10 s apart, and no pass lasts over 12 minutes.
  constexpr std::int64_t kPassGap = 30 * 60;
  std::int64_t passStart = run[0].RxTime;
  std::vector<std::int64_t> passStarts{passStart};
  int reboots = 0;
  double minBattery = 10;
  double maxBattery = 0;
  int sunlit = 0;
  int dark = 0;
  for (std::size_t k = 1; k < run.size(); ++k) {
    const SimBeacon& a = run[k - 1];
    const SimBeacon& b = run[k];
    const std::int64_t dt = b.RxTime - a.RxTime;
    ASSERT_GT(dt, 0);
    if (dt > kPassGap) {
      EXPECT_LE(a.RxTime - passStart, 12 * 60) << "pass too long";
      passStart = b.RxTime;
      passStarts.push_back(passStart);
    } else {
      EXPECT_EQ(dt % 10, 0) << "beacons keep a 10 s rhythm within a pass";
    }
    // The on-board clock runs with the station's.
    EXPECT_EQ(std::fmod(value(b, 4) - value(a, 4) + 4294967296.0, 4294967296.0), static_cast<double>(dt));
    // When channel 2 is unchanged, channel 3 advances by dt and channels 34 and 35 never fall.
    // Otherwise channel 2 rises by exactly one, channel 3 restarts at no more than dt, and the
    // step counts as a reboot.
    if (value(b, 2) == value(a, 2)) {
      EXPECT_EQ(value(b, 3) - value(a, 3), static_cast<double>(dt));
      EXPECT_GE(value(b, 34), value(a, 34));
      EXPECT_GE(value(b, 35), value(a, 35));
    } else {
      EXPECT_EQ(value(b, 2), value(a, 2) + 1);
      EXPECT_LE(value(b, 3), static_cast<double>(dt));
      ++reboots;
    }
    EXPECT_LE(value(b, 35), value(b, 34));
    minBattery = std::min(minBattery, value(b, 22));
    maxBattery = std::max(maxBattery, value(b, 22));
    // Channel 12 above 3.0 counts as sunlit and below 0.1 as dark; in the dark, channel 11 must be
    // negative.
    if (value(b, 12) > 3.0) {
      ++sunlit;
    } else if (value(b, 12) < 0.1) {
      ++dark;
      EXPECT_LT(value(b, 11), 0.0) << "the battery discharges in eclipse";
    }
  }
  EXPECT_GT(reboots, 0);
  EXPECT_GE(minBattery, 3.6);
  EXPECT_LE(maxBattery, 4.2);
  EXPECT_GT(maxBattery - minBattery, 0.3) << "the default chart should show the battery cycling";
  EXPECT_GT(sunlit, 100);
  EXPECT_GT(dark, 100);
  // One pass about every orbit, now and then a missed one.
  for (std::size_t p = 1; p < passStarts.size(); ++p) {
    const std::int64_t apart = passStarts[p] - passStarts[p - 1];
    EXPECT_GE(apart, 70 * 60);
    // Pass starts are 70 to 214 minutes apart: up to two 96-minute orbits plus 22 minutes, which
    // allows one missed pass.
    EXPECT_LE(apart, 2 * 96 * 60 + 22 * 60);
  }
}

TEST(RxTimeTest, ParsesOnlyRealTimesInTheStationsFormat) {
  struct Case {
    const char* Text;
    std::int64_t Seconds;  // -1: rejected
  };
  const Case cases[] = {
      {"1970-01-01 00:00:00", 0},           {"2024-03-01 00:00:00", 1709251200}, {"2000-02-29 12:34:56", 951827696},
      {"9999-12-31 23:59:59", kLastRxTime}, {"2023-02-29 00:00:00", -1},         {"1900-02-28 00:00:00", -1},
      {"1969-12-31 23:59:59", -1},          {"2024-13-01 00:00:00", -1},         {"2024-04-31 00:00:00", -1},
      {"2024-01-01 24:00:00", -1},          {"2024-01-01 00:60:00", -1},         {"2024-01-01T00:00:00", -1},
      {"2024-01-01 00:00:0", -1},           {"2024-01-01 00:00:000", -1},        {"2024-1-01 00:00:00", -1},
      {"+024-01-01 00:00:00", -1},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseRxTime(c.Text);
    if (c.Seconds < 0) {
      EXPECT_FALSE(parsed.has_value()) << c.Text;
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.Text;
      EXPECT_EQ(*parsed, c.Seconds) << c.Text;
      // Each accepted text must come back unchanged from FormatRxTime, so parsing and formatting
      // agree.
      EXPECT_EQ(FormatRxTime(c.Seconds), c.Text);
    }
  }
  EXPECT_EQ(kDefaultStart, 1709251200);
  // One second past kLastRxTime, the end of 9999-12-31, would need a five-digit year, so
  // FormatRxTime throws.
  EXPECT_THROW(FormatRxTime(kLastRxTime + 1), std::out_of_range);
}

TEST(BeaconSimulatorTest, StopsRatherThanWriteAFiveDigitYear) {
  SimOptions options;
  // Starting 12 hours before the calendar's end, writing stops with EndOfCalendar; every written
  // beacon is whole and paired with its timestamp, and Advance refuses to go further.
  options.Start = *ParseRxTime("9999-12-31 12:00:00");
  Bytes log;
  BeaconSimulator simulator(options);
  const WriteResult result = simulator.WriteBeacons(100000, AppendTo(log));
  EXPECT_EQ(result.Stop, WriteResult::Stop::EndOfCalendar);
  EXPECT_GT(result.Beacons, 0U);
  EXPECT_EQ(result.Bytes, log.size());
  EXPECT_EQ(Unframe(log).Frames.size(), 2 * result.Beacons);
  EXPECT_LE(simulator.Current().RxTime, kLastRxTime);
  EXPECT_FALSE(simulator.Advance());
}

}  // namespace
}  // namespace kw::sim
