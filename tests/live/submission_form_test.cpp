// The submission form read back as a server reads it: what a station sends
// comes back field for field, and what no station would send is refused
// with the field named.

#include "submission_form.h"

#include <gtest/gtest.h>

#include <variant>

#include "utc_time.h"

namespace kw::live {
namespace {

TEST(SubmissionFormTest, ReadsBackWhatAStationSends) {
  SubmitConfig config;
  config.NoradId = "99999";
  config.Callsign = "KW1ABC/P éé&=+";  // every byte that needs encoding
  config.Latitude = 52.0116;
  config.Longitude = -4.357;
  config.Azimuth = 120.5;
  // The frame goes in as hex text, two characters per byte, so it reads back as half as many
  // bytes: 0x86 first and 0x63 last.
  const std::string frame = "86A2404040406096A862AE964063";
  const auto read = ReadSubmissionForm(SubmissionForm(config, "2026-12-13T02:23:52.987Z", frame));
  ASSERT_TRUE(std::holds_alternative<ReceivedSubmission>(read)) << Describe(std::get<Problem>(read));
  const auto& got = std::get<ReceivedSubmission>(read);
  EXPECT_EQ(got.NoradId, "99999");
  EXPECT_EQ(got.Source, config.Callsign);
  // The fraction is dropped as the station's own table drops it.
  EXPECT_EQ(got.RxTime, "2026-12-13 02:23:52");
  ASSERT_EQ(got.Ax25.size(), frame.size() / 2);
  EXPECT_EQ(got.Ax25.front(), 0x86);
  EXPECT_EQ(got.Ax25.back(), 0x63);
  // Signs become hemisphere letters with four decimals: longitude -4.357 reads back as "4.3570W"
  // and latitude 52.0116 as "52.0116N", under the "longLat" locator.
  EXPECT_EQ(got.Locator, "longLat");
  EXPECT_EQ(got.Longitude, "4.3570W");
  EXPECT_EQ(got.Latitude, "52.0116N");
}

TEST(SubmissionFormTest, IsoTimesAsServersTakeThem) {
  // Only UTC is taken: Z, z or +00:00, with any fraction dropped. No zone, an empty fraction,
  // another offset, a space for T, 29 February of a non-leap year, hour 24 and the empty string
  // are all refused.
  const struct {
    const char* Iso;
    const char* RxTime;  // nullptr: refused
  } cases[] = {
      {"2026-12-13T02:23:52Z", "2026-12-13 02:23:52"},
      {"2026-12-13T02:23:52.999999Z", "2026-12-13 02:23:52"},
      {"2026-12-13T02:23:52+00:00", "2026-12-13 02:23:52"},
      {"2026-12-13t02:23:52z", "2026-12-13 02:23:52"},
      {"2026-12-13T02:23:52", nullptr},
      {"2026-12-13T02:23:52.Z", nullptr},
      {"2026-12-13T02:23:52+01:00", nullptr},
      {"2026-12-13 02:23:52Z", nullptr},
      {"2026-02-29T02:23:52Z", nullptr},
      {"2026-12-13T24:00:00Z", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = RxTimeFromIso8601(c.Iso);
    if (c.RxTime == nullptr) {
      EXPECT_FALSE(got) << c.Iso;
    } else {
      // value_or("none") turns a wrongly refused case into a readable failure instead of a throw.
      EXPECT_EQ(got.value_or("none"), c.RxTime) << c.Iso;
    }
  }
}

TEST(SubmissionFormTest, TheFirstBadFieldIsNamed) {
  const std::string good = "noradID=1&source=KW1&timestamp=2026-12-13T02:23:52Z&frame=00FF";
  // The good body is checked first, so each bad case below differs from an accepted body in the
  // field it names.
  ASSERT_TRUE(std::holds_alternative<ReceivedSubmission>(ReadSubmissionForm(good)));
  const struct {
    std::string Body;
    const char* Said;
  } cases[] = {
      {good + "&source=KW2", "source is given twice"},
      {"noradID=1&source=KW%1&timestamp=2026-12-13T02:23:52Z&frame=00", "source has a '%'"},
      {"noradID=1&source=%C3%28&timestamp=2026-12-13T02:23:52Z&frame=00", "source is not UTF-8 text"},
      {"noradID=1&source=%C0%AF&timestamp=2026-12-13T02:23:52Z&frame=00", "source is not UTF-8 text"},
      {"noradID=1&source=KW%0A1&timestamp=2026-12-13T02:23:52Z&frame=00", "source holds a control character"},
      {"noradID=1&source=KW1&timestamp=1970-01-01T00:00:00Z&frame=00", "timestamp is not a plausible"},
      {"noradID=1&source=KW1&timestamp=2026-12-13T02:23:52Z&frame=0", "frame has an odd number"},
      {"noradID=1&source=KW1&timestamp=2026-12-13T02:23:52Z&frame=0G", "frame is not hexadecimal"},
      {"noradID=-1&source=KW1&timestamp=2026-12-13T02:23:52Z&frame=00", "noradID is not a catalogue number"},
  };
  for (const auto& c : cases) {
    const auto read = ReadSubmissionForm(c.Body);
    ASSERT_TRUE(std::holds_alternative<Problem>(read)) << c.Body;
    // rfind(c.Said, 0) == 0 holds only when the description begins with the expected words, which
    // leaves the rest of the message free to carry detail.
    EXPECT_EQ(Describe(std::get<Problem>(read)).rfind(c.Said, 0), 0U) << Describe(std::get<Problem>(read));
  }
  // The longest frame the reader keeps whole, and one byte more.
  const std::string prefix = "noradID=1&source=KW1&timestamp=2026-12-13T02:23:52Z&frame=";
  // kLongestAx25 bytes take twice as many hex characters. One byte more, two characters more, must
  // be refused rather than cut.
  EXPECT_TRUE(
      std::holds_alternative<ReceivedSubmission>(ReadSubmissionForm(prefix + std::string(2 * kLongestAx25, 'A'))));
  EXPECT_TRUE(std::holds_alternative<Problem>(ReadSubmissionForm(prefix + std::string(2 * kLongestAx25 + 2, 'A'))));
}

}  // namespace
}  // namespace kw::live
