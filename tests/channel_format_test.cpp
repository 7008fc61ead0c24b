/*
 * Pins the channel table and the text each value becomes. ChannelsWhere collects the indices of
 * the kChannelTable entries that match a predicate, so units, display formats and groups can be
 * compared as whole sets. The value tests run DisplayText with the default options and with German
 * FormatOptions. They then check FormatFixed2 against fixed cases and against std::to_chars over a
 * full 16-bit range of readings.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <vector>

#include "channel_table.h"
#include "value_format.h"

namespace kw {
namespace {

// The predicate is taken by auto, so each lambda keeps its own type. A std::set keeps the indices
// sorted and unique, so EXPECT_EQ can compare against a literal set whatever order the table is
// in.
std::set<int> ChannelsWhere(auto predicate) {
  std::set<int> result;
  for (const ChannelInfo& channel : kChannelTable) {
    if (predicate(channel)) {
      result.insert(channel.Index);
    }
  }
  return result;
}

TEST(ChannelTable, UnitsGroupsAndFormatsByChannel) {
  // unit builds a predicate for a single unit string.
  const auto unit = [](std::string_view u) { return ChannelsWhere([u](const ChannelInfo& c) { return c.Unit == u; }); };
  EXPECT_EQ(unit("C"), (std::set<int>{7, 8, 13, 14, 17, 20, 38, 39, 40, 41}));
  EXPECT_EQ(unit("mA"), (std::set<int>{11, 15, 16}));
  EXPECT_EQ(unit("V"), (std::set<int>{12, 18, 19, 21, 22, 23, 24, 25, 28, 29, 30, 31}));
  EXPECT_EQ(unit("dBm"), (std::set<int>{32, 33}));
  EXPECT_EQ(unit("s"), (std::set<int>{3, 4}));
  // The six unit sets together hold each of channels 0 to 41 exactly once, so a channel that moves
  // to another unit breaks two of these expectations.
  EXPECT_EQ(unit(""), (std::set<int>{0, 1, 2, 5, 6, 9, 10, 26, 27, 34, 35, 36, 37}));

  EXPECT_EQ(ChannelsWhere([](const ChannelInfo& c) { return c.Display == DisplayFormat::Boolean; }), std::set<int>{27});
  EXPECT_EQ(ChannelsWhere([](const ChannelInfo& c) { return c.Display == DisplayFormat::Plain; }),
            (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 26, 33, 34, 35, 36, 39, 40, 41}));
  EXPECT_EQ(ChannelsWhere([](const ChannelInfo& c) { return c.Group == ChannelGroup::CDH; }),
            (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Only the size of the COM group is pinned here, not which channels are in it.
  EXPECT_EQ(ChannelsWhere([](const ChannelInfo& c) { return c.Group == ChannelGroup::COM; }).size(), 10u);

  // Channel(i) must return the entry whose Index is i, which ties the table's order to the channel
  // numbers.
  for (int i = 0; i < kChannelCount; ++i) {
    EXPECT_EQ(Channel(i).Index, i);
  }
  EXPECT_EQ(Channel(22).Caption, "Thres 1 Batt");
  EXPECT_EQ(Channel(15).Caption, "Batt Volt");
  EXPECT_EQ(Channel(9).Caption, "Flash free");
  // Channel checks its index and throws std::out_of_range one past channel 41.
  EXPECT_THROW(Channel(42), std::out_of_range);
}

struct DisplayCase {
  int Channel;
  ChannelValue Value;
  std::string English;
  std::string German;  // decimal comma, "Wahr"/"Falsch"
};

TEST(ValueFormat, DisplayTextFollowsTheChannelsFormat) {
  const FormatOptions german{',', "Wahr", "Falsch"};
  // Channel 27 is shown as Boolean, so any nonzero byte reads as true. An empty std::monostate
  // gives an empty string whatever format the channel has.
  const std::vector<DisplayCase> cases = {
      {7, 23.45, "23.45", "23,45"},
      {13, 50.0, "50.00", "50,00"},
      {39, -50.8, "-50.8", "-50,8"},
      {2, std::int32_t{17}, "17", "17"},
      {3, std::uint32_t{4294967295u}, "4294967295", "4294967295"},
      {27, std::uint8_t{1}, "True", "Wahr"},
      {27, std::uint8_t{255}, "True", "Wahr"},
      {27, std::uint8_t{4}, "True", "Wahr"},
      {27, std::uint8_t{0}, "False", "Falsch"},
      {11, 967.741935483871, "967.74", "967,74"},
      {11, -1032.258064516129, "-1032.26", "-1032,26"},
      {22, 3.14159, "3.14", "3,14"},
      {40, 5.0, "5", "5"},
      {39, -47.3603125, "-47.3603125", "-47,3603125"},
      {8, 0.1 + 0.2, "0.3", "0,3"},  // at most 15 significant digits
      {13, std::monostate{}, "", ""},
      {27, std::monostate{}, "", ""},
      {7, std::monostate{}, "", ""},
  };
  // Each case runs twice: the default options give a point and True/False, and the German ones
  // swap in a comma and their own words.
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayText(c.Channel, c.Value), c.English) << "channel " << c.Channel;
    EXPECT_EQ(DisplayText(c.Channel, c.Value, german), c.German) << "channel " << c.Channel;
  }
}

// FormatFixed2 ignores the channel's own format and gives two decimals for integer and floating
// kinds alike. Values that round to zero lose their minus sign. Ties are judged on the binary
// value, so 2.675, stored just below the half, rounds down.
TEST(ValueFormat, FixedTwoDecimalsForEveryKind) {
  const std::vector<std::pair<ChannelValue, std::string>> cases = {
      {std::int32_t{3}, "3.00"},
      {-0.5, "-0.50"},
      {std::int32_t{1234567}, "1234567.00"},
      {std::uint8_t{1}, "1.00"},
      {std::uint32_t{4294967295u}, "4294967295.00"},
      {0.004, "0.00"},
      {-0.004, "0.00"},     // no "-0.00"
      {-5.55e-15, "0.00"},  // what a sensor at exactly 0 C decodes to
      {0.125, "0.13"},      // exactly half-way: away from zero
      {-50.125, "-50.13"},
      {2.675, "2.67"},  // just below half-way in binary
      {1.005, "1.00"},
      {1.015, "1.01"},
      {0.995, "0.99"},
      {-1032.258064516129, "-1032.26"},
      {1e15 + 0.25, "1000000000000000.25"},  // beyond the fast path
      {-1e20, "-100000000000000000000.00"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FormatFixed2(value), text) << AsDouble(value);
  }
  // The second argument replaces the decimal point and leaves the sign and integer part unchanged.
  EXPECT_EQ(FormatFixed2(std::int32_t{3}, ','), "3,00");
  EXPECT_EQ(FormatFixed2(-0.5, ','), "-0,50");
  EXPECT_EQ(FormatFixed2(std::int32_t{1234567}, ','), "1234567,00");
  // An empty value gives an empty string, as it does in DisplayText.
  EXPECT_EQ(FormatFixed2(std::monostate{}), "");
}

TEST(ValueFormat, FixedTwoDecimalsMatchesExactRoundingAcrossARange) {
  // Every reading of a 16-bit sensor through the battery formula: the fast
  // integer route must agree with exact decimal rounding everywhere.
  for (int raw = 0; raw < 65536; ++raw) {
    const double value = static_cast<double>(raw) * 3.3 / 1023 * (39.0 / 15.0);
    char exact[64];
    // std::to_chars with fixed precision 2 rounds the exact binary value correctly, so it serves
    // as the reference for the fast route.
    const auto end = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed, 2).ptr;
    // ASSERT stops at the first raw value that disagrees and prints it, rather than reporting
    // thousands of failures.
    ASSERT_EQ(FormatFixed2(value), std::string(exact, end)) << raw;
  }
}

}  // namespace
}  // namespace kw
