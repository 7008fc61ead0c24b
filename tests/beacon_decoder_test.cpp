/*
 * Checks the beacon decoder against hand-built frames. A test::BeaconBuilder writes raw fields at
 * byte positions, Load copies those bytes into a FrameBuffer, and DecodeChannels fills a
 * ChannelValues array indexed by channel. The cases cover floating channels compared bit for bit,
 * integer channels that keep their own variant alternative, the thirty-two-bit counters, a byte
 * past the beacon's end that must not leak in, the address line and the beacon text.
 */
#include "beacon_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "log_builder.h"

namespace kw {
namespace {

// Copies only beacon.size() bytes, so anything past them is whatever a new FrameBuffer holds;
// LastChannelIgnoresTheCellBeyondTheBeacon writes into that area on purpose.
FrameBuffer Load(const test::Bytes& beacon) {
  FrameBuffer frame;
  std::memcpy(frame.MutableData(), beacon.data(), beacon.size());
  return frame;
}

// Decodes into a fresh ChannelValues, so every slot a test reads was written by this one
// DecodeChannels call.
ChannelValues Decode(const test::BeaconBuilder& beacon) {
  ChannelValues values;
  DecodeChannels(Load(beacon), values);
  return values;
}

struct NumericCase {
  int Channel;
  int Position;  // of the raw field
  unsigned Raw;
  double Expected;  // compared bit for bit
};

TEST(BeaconDecoder, ComputesEngineeringValuesBitExactly) {
  const std::vector<NumericCase> cases = {
      {11, 127, 320, 0.0},
      {11, 127, 0, -1032.258064516129},  // 320 is taken off before the conversion
      {13, 131, 310, 50.0},
      {12, 129, 1023, 5.011111111111111},  // the factor (41/27), not x41 then /27
      {21, 147, 620, 5.2},
      {32, 188, 0, -172.0},
      {32, 188, 255, -168.712890625},
      {38, 199, 0, -68.0},
      {37, 197, 0, -73.0},
      {39, 201, 0, -67.84},
      {39, 201, 54528, -50.8},
      {39, 201, 65535, -47.3603125},
      {41, 205, 100, -67.80875},
      {7, 120, 2345, 23.45},
  };
  // Each case builds a new beacon with only its own field set, so no earlier case's raw value can
  // reach the channel under test.
  for (const auto& c : cases) {
    test::BeaconBuilder beacon;
    // Channels 32 and 41 read a single byte and the rest a 16-bit field, so the raw value is
    // written at the matching width; the cast would cut a Raw above 255 for those two.
    if (c.Channel == 32 || c.Channel == 41) {
      beacon.Byte(c.Position, static_cast<std::uint8_t>(c.Raw));
    } else {
      beacon.U16(c.Position, c.Raw);
    }
    const ChannelValue value = Decode(beacon)[static_cast<std::size_t>(c.Channel)];
    // ASSERT leaves the test at the first channel that is not a double, before std::get<double>
    // could throw on another alternative.
    ASSERT_EQ(KindOf(value), ValueKind::Double) << "channel " << c.Channel;
    EXPECT_EQ(std::get<double>(value), c.Expected) << "channel " << c.Channel << " raw " << c.Raw;
  }
}

TEST(BeaconDecoder, IntegerChannelsKeepTheirKinds) {
  test::BeaconBuilder beacon;
  beacon.Byte(104, 1).Byte(105, 7).U16(106, 17).U16(116, 65535).U16(118, 65535).U16(124, 65535);
  beacon.Byte(126, 3).Byte(157, 0x5A).Byte(158, 255).U16(189, 40000).U16(195, 12);
  const ChannelValues v = Decode(beacon);
  EXPECT_EQ(v[0], ChannelValue{std::uint8_t{1}});
  EXPECT_EQ(v[1], ChannelValue{std::uint8_t{7}});
  EXPECT_EQ(v[2], ChannelValue{std::int32_t{17}});
  for (int ch : {5, 6, 9}) {
    EXPECT_EQ(v[static_cast<std::size_t>(ch)], ChannelValue{std::int32_t{2097120}}) << ch;
  }
  EXPECT_EQ(v[10], ChannelValue{std::uint8_t{3}});
  EXPECT_EQ(v[26], ChannelValue{std::uint8_t{0x5A}});
  EXPECT_EQ(v[27], ChannelValue{std::uint8_t{255}});
  EXPECT_EQ(v[33], ChannelValue{std::int32_t{40000}});
  EXPECT_EQ(v[36], ChannelValue{std::int32_t{12}});
}

TEST(BeaconDecoder, CountersUseAllThirtyTwoBitsAndEveryChannelIsWritten) {
  test::BeaconBuilder beacon;
  // 0x80000000 sets only the top bit, so reading it as signed would give a negative number; the
  // expected 2147483648 shows the counter is unsigned.
  beacon.U32(108, 0x80000000u).U32(112, 0xFFFFFFFFu).U16(201, 54528);
  const ChannelValues v = Decode(beacon);
  EXPECT_EQ(v[3], ChannelValue{std::uint32_t{2147483648u}});
  EXPECT_EQ(v[4], ChannelValue{std::uint32_t{4294967295u}});
  // Every slot must hold a value after one decode, including the channels whose fields the builder
  // left at zero.
  for (const ChannelValue& value : v) {
    EXPECT_NE(KindOf(value), ValueKind::Empty);
  }
  EXPECT_EQ(std::get<double>(v[39]), -50.8);
}

TEST(BeaconDecoder, LastChannelIgnoresTheCellBeyondTheBeacon) {
  test::BeaconBuilder beacon;
  beacon.Byte(205, 100);
  FrameBuffer frame = Load(beacon);
  frame.MutableData()[205] = 0x77;  // position 206, left there by an earlier, longer frame
  ChannelValues values;
  DecodeChannels(frame, values);
  // This is the same value as channel 41's case in the table, so the stray byte changed nothing.
  EXPECT_EQ(std::get<double>(values[41]), -67.80875);
}

TEST(BeaconDecoder, AddressLineShowsShiftedCharacters) {
  test::BeaconBuilder beacon;
  beacon.Call(2, "CQ", 0x60).Call(9, "DP0AB", 0x63);
  // The line starts out non-empty to show that FormatAddressLine replaces its contents rather than
  // appending to them.
  std::string line = "left over";
  FormatAddressLine(Load(beacon), line);
  EXPECT_EQ(line, "DP0AB -1 -> CQ    ");
  beacon.Byte(15, 0x61);
  FormatAddressLine(Load(beacon), line);
  EXPECT_EQ(line, "DP0AB -0 -> CQ    ");
}

TEST(BeaconDecoder, BeaconTextLinesHaveAtLeastTwoDigits) {
  // Numbers below 10 get a leading zero, and wider numbers are never cut.
  EXPECT_EQ(BeaconTextLine(9, "hello"), "09 | hello");
  EXPECT_EQ(BeaconTextLine(10, "x"), "10 | x");
  EXPECT_EQ(BeaconTextLine(100, "x"), "100 | x");
  test::BeaconBuilder beacon;
  beacon.Text("KITTIWAKE");
  const FrameBuffer frame = Load(beacon);
  // The text comes back padded with spaces to 85 characters: the nine letters plus 76 spaces.
  EXPECT_EQ(BeaconTextOf(frame), "KITTIWAKE" + std::string(76, ' '));
}

}  // namespace
}  // namespace kw
