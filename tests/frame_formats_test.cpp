#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_text_format.h"
#include "rx_time.h"

namespace kw {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FrameOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(BinaryTimeStamp, PlausibleWindow) {
  // Expected texts worked out by hand from the calendar, not by the code.
  struct Case {
    std::uint64_t ms;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {946684800000, "2000-01-01 00:00:00"},       // first plausible millisecond
      {946684799999, std::nullopt},                // one before
      {4102444799999, "2099-12-31 23:59:59"},      // last plausible, milliseconds dropped
      {4102444800000, std::nullopt},               // 2100-01-01 itself is outside
      {1709294405123, "2024-03-01 12:00:05"},      // a leap year's March
      {1709208000000, "2024-02-29 12:00:00"},      // its leap day
      {0, std::nullopt},
      {UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RxTimeFromMillis(c.ms), c.text) << c.ms;
    const std::string frame = EncodeBinaryTimeStamp(c.ms);
    EXPECT_EQ(BinaryTimeStamp(FrameOf(frame)), c.text) << c.ms;
  }
}

TEST(BinaryTimeStamp, OnlyNineByteTimeStampFrames) {
  // 2024-03-01 12:00:05.123 as the big-endian bytes a station writes.
  const Bytes stamp = {0x09, 0x00, 0x00, 0x01, 0x8D, 0xF9, 0xE2, 0xC6, 0x03};
  EXPECT_EQ(BinaryTimeStamp(stamp), "2024-03-01 12:00:05");
  Bytes longer = stamp;
  longer.push_back(0);
  EXPECT_EQ(BinaryTimeStamp(longer), std::nullopt);
  Bytes data = stamp;
  data[0] = 0x00;
  EXPECT_EQ(BinaryTimeStamp(data), std::nullopt);
  // A text stamp cut to eight characters is not a plausible time.
  EXPECT_EQ(BinaryTimeStamp(FrameOf("\x09" "2024-03-")), std::nullopt);
}

TEST(FrameLine, FormatsAndTheirFrames) {
  struct Case {
    std::string_view line;
    bool ok;
    std::string_view rxTime;
    Bytes frame;
  };
  const Case cases[] = {
      {"2024-03-01 12:00:05|8286A8FF", true, "2024-03-01 12:00:05", {0x82, 0x86, 0xA8, 0xFF}},
      {"2024-03-01 12:00:05|82 86 a8 ff\r", true, "2024-03-01 12:00:05", {0x82, 0x86, 0xA8, 0xFF}},
      {"2024-03-01 12:00:05|C0DB|DK3WN|JO40", true, "2024-03-01 12:00:05", {0xC0, 0xDB}},
      {"2024-03-01 12:00:05.987|KITTIWAKE|00 01", true, "2024-03-01 12:00:05", {0x00, 0x01}},
      {"2024-03-01 12:00:05|8286A", false, "", {}},             // odd number of digits
      {"2024-03-01 12:00:05|82G6", false, "", {}},              // not hexadecimal
      {"2024-03-01 12:00:05|", false, "", {}},                  // no frame
      {"2024-03-01 12:00|8286", false, "", {}},                 // no seconds
      {"2024/03/01 12:00:05|8286", false, "", {}},
      {"2024-03-01 12:00:05.|x|8286", false, "", {}},           // a point without digits
      {"8286A8|2024-03-01 12:00:05", false, "", {}},
      {"2024-03-01 12:00:05|8286|a|b|c", false, "", {}},        // five fields
      {"timestamp|frame", false, "", {}},                       // a header
      {"2024-03-01 12:00:05", false, "", {}},
  };
  FrameLine out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(ParseFrameLine(c.line, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out.RxTime, c.rxTime);
      EXPECT_EQ(out.Frame, c.frame);
    }
  }
}

TEST(LogFormat, ToldByContent) {
  struct Case {
    const char* name;
    std::string head;
    LogFormat format;
  };
  const Case cases[] = {
      {"empty file", "", LogFormat::Kiss},
      {"KISS frames", std::string("\xC0\x09" "2024-03-01 12:00:05\xC0\xC0\x00\x82\xC0", 27), LogFormat::Kiss},
      {"binary noise without FEND", std::string("\x01\x02\x03", 3), LogFormat::Kiss},
      {"export", "2024-03-01 12:00:05|8286\n2024-03-01 12:00:06|8286\n", LogFormat::FrameText},
      {"export with a header", "time|frame\r\n2024-03-01 12:00:05|8286\r\n", LogFormat::FrameText},
      {"forwarder log", "2024-03-01 12:00:05.120|K|8286\n", LogFormat::FrameText},
      {"other text", "hello\nworld\n", LogFormat::Neither},
      {"frame export of the wrong shape", "8286|2024-03-01 12:00:05\n", LogFormat::Neither},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.head.data());
    EXPECT_EQ(DetectLogFormat({bytes, c.head.size()}), c.format) << c.name;
  }
}

}  // namespace
}  // namespace kw
