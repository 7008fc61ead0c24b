/*
 * Tests reading a TOML limits file into a LimitModel, both from text and from a path. ModelOf
 * unwraps a result: on a Problem it records a failure and returns an empty model, so the checks
 * after it run on empty lists and do not abort. The tests cover a full file, a file with only a
 * comment, a table of bad files with their messages, a path that does not exist and the sample
 * limits file.
 */
#include "limits_file.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "channel_names.h"

namespace kw::limits {
namespace {

const LimitModel& ModelOf(const std::variant<LimitModel, Problem>& read) {
  if (const auto* problem = std::get_if<Problem>(&read)) {
    ADD_FAILURE() << Describe(*problem);
    // A static model outlives the call, so the reference returned stays valid.
    static const LimitModel kNone;
    return kNone;
  }
  return std::get<LimitModel>(read);
}

TEST(LimitsFile, ReadsChannelsSetsAndRules) {
  // Channels may be named by caption or by column name: Thres 1 Batt is 22, com_temp 38, Solar
  // Volt 12 and Batt Curr 11. Conditions parse with or without spaces around the operator, and the
  // top-level persistence of 2 applies wherever a channel gives none.
  const auto read = ParseLimits(R"(persistence = 2
[channel."Thres 1 Batt"]
red_low = 3.5
yellow_low = 3.65
yellow_high = 4.15
[channel.com_temp]
red_high = 60
persistence = 1

# Listed out of alphabetical order: the file's order decides.
[set.sunlit]
when = "solar_volt >= 2"
[set.eclipse]
when = ["Solar Volt < 2.0", "Batt Curr<=0"]
[set.eclipse.channel."Thres 1 Batt"]
red_low = 3.4

[rules]
reset = true
reboot = true
changed = true
silence = 90
)",
                                "good.toml");
  const LimitModel& model = ModelOf(read);
  ASSERT_EQ(model.Channels.size(), 2U);
  EXPECT_EQ(model.Channels[0].Channel, 22);
  EXPECT_EQ(model.Channels[0].Persistence, 2);  // the file's default
  EXPECT_EQ(model.Channels[0].Limits.YellowLow, 3.65);
  EXPECT_FALSE(model.Channels[0].Limits.RedHigh);
  EXPECT_EQ(model.Channels[1].Channel, 38);
  EXPECT_EQ(model.Channels[1].Persistence, 1);

  ASSERT_EQ(model.Sets.size(), 2U);
  EXPECT_EQ(model.Sets[0].Name, "sunlit");
  EXPECT_EQ(model.Sets[1].Name, "eclipse");
  ASSERT_EQ(model.Sets[1].When.size(), 2U);
  EXPECT_EQ(model.Sets[1].When[0].Channel, 12);
  EXPECT_EQ(model.Sets[1].When[0].Compare, Comparison::Less);
  EXPECT_EQ(model.Sets[1].When[0].Value, 2.0);
  EXPECT_EQ(model.Sets[1].When[1].Channel, 11);
  EXPECT_EQ(model.Sets[1].When[1].Compare, Comparison::LessOrEqual);
  ASSERT_EQ(model.Sets[1].Channels.size(), 1U);
  EXPECT_EQ(model.Sets[1].Channels[0].Limits.RedLow, 3.4);
  EXPECT_FALSE(model.Sets[1].Channels[0].Limits.YellowLow);  // an entry in a set stands on its own
  EXPECT_EQ(model.Sets[1].Channels[0].Persistence, 2);       // but keeps the channel's persistence

  EXPECT_TRUE(model.Rules.CounterReset);
  EXPECT_TRUE(model.Rules.Reboot);
  EXPECT_EQ(model.Rules.SilenceSeconds, 90.0);
  // changed = true: the one-byte status channels and the Boolean.
  EXPECT_EQ(model.Rules.Changed, (std::vector<int>{0, 1, 10, 26, 27}));
}

// A file holding only a comment gives no channels, no sets and no silence rule.
TEST(LimitsFile, AnEmptyFileChecksNothing) {
  const auto read = ParseLimits("# nothing yet\n", "empty.toml");
  const LimitModel& model = ModelOf(read);
  EXPECT_TRUE(model.Channels.empty());
  EXPECT_TRUE(model.Sets.empty());
  EXPECT_FALSE(model.Rules.SilenceSeconds);
}

struct BadFile {
  const char* Text;
  const char* Said;  // the whole message, or its start where the TOML library words it
  // When false, Said is only the start of the message and the rest may be any reason text.
  bool Whole = true;
};

// Each message gives the file and line: for a bad key or value, the line of that key. For a set
// with no condition or a set called default, it is the line of the set's header.
TEST(LimitsFile, RefusesABadFileWithItsLineAndReason) {
  const BadFile cases[] = {
      {"[channel.\"Batt Volts\"]\nred_low = 1\n",
       "bad.toml:1: unknown channel 'Batt Volts' (a caption such as 'Solar Volt' or a column name such as "
       "'solar_volt')"},
      {"[channel.solar_volt]\nred_low = 1\nred_hi = 2\n",
       "bad.toml:3: unknown key 'red_hi' (a channel takes red_low, yellow_low, yellow_high, red_high and "
       "persistence)"},
      {"colour = 1\n", "bad.toml:1: unknown key 'colour' (the file takes persistence, channel, set and rules)"},
      {"[channel.solar_volt]\nred_low = \"low\"\n", "bad.toml:2: red_low must be a number"},
      {"[channel.solar_volt]\nred_low = nan\n", "bad.toml:2: red_low must be a number"},
      {"[channel.solar_volt]\nred_low = 3.7\nyellow_low = 3.6\n",
       "bad.toml:3: yellow_low 3.6 is below red_low 3.7: red lies outside yellow"},
      {"[channel.solar_volt]\nyellow_high = 4\nred_high = 3.9\n",
       "bad.toml:3: red_high 3.9 is below yellow_high 4: red lies outside yellow"},
      {"[channel.solar_volt]\nyellow_low = 5\n\nyellow_high = 4\n",
       "bad.toml:4: yellow_high 4 is below yellow_low 5: a low bound must not be above a high one"},
      {"[channel.solar_volt]\npersistence = 0\n",
       "bad.toml:2: persistence must be a whole number of beacons from 1 on"},
      {"persistence = 1.5\n", "bad.toml:1: persistence must be a whole number of beacons from 1 on"},
      {"[channel.\"Solar Volt\"]\nred_low = 1\n[channel.solar_volt]\nred_low = 2\n",
       "bad.toml:3: channel 'Solar Volt' is given twice (as its caption and its column name)"},
      {"[set.eclipse]\nwhen = \"Solar Vol < 2\"\n",
       "bad.toml:2: condition on unknown channel 'Solar Vol' (a caption such as 'Solar Volt' or a column name such as "
       "'solar_volt')"},
      {"[set.eclipse]\nwhen = \"Solar Volt < low\"\n",
       "bad.toml:2: the condition 'Solar Volt < low' must end in a number"},
      {"[set.eclipse]\nwhen = \"Solar Volt 2\"\n",
       "bad.toml:2: the condition 'Solar Volt 2' needs one of <, <=, >, >=, ==, != between a channel and a number"},
      {"[set.eclipse]\n[set.eclipse.channel.solar_volt]\nred_low = 1\n",
       "bad.toml:1: set 'eclipse' needs a condition: when = \"CHANNEL < NUMBER\""},
      {"[set.eclipse]\nwhen = \"Solar Volt < 2\"\nlimits = 1\n",
       "bad.toml:3: unknown key 'limits' (a set takes when and channel)"},
      {"[set.default]\nwhen = \"Solar Volt < 2\"\n",
       "bad.toml:1: a set may not be called 'default': it names the bounds outside every set"},
      {"[rules]\nchanged = [\"Solar Volt\"]\n", "bad.toml:2: 'Solar Volt' is no Boolean or status channel"},
      {"[rules]\nreboot = 1\n", "bad.toml:2: reboot must be true or false"},
      {"[rules]\nsilence = 0\n", "bad.toml:2: silence must be a number of seconds above 0"},
      // The TOML library itself refuses a set given twice and broken syntax.
      {"[set.eclipse]\nwhen = \"Solar Volt < 2\"\n[set.eclipse]\nwhen = \"Solar Volt < 1\"\n", "bad.toml:3: ", false},
      {"[channel.solar_volt\nred_low = 1\n", "bad.toml:1: ", false},
  };
  for (const BadFile& bad : cases) {
    const auto read = ParseLimits(bad.Text, "bad.toml");
    ASSERT_TRUE(std::holds_alternative<Problem>(read)) << bad.Text;
    const std::string said = Describe(std::get<Problem>(read));
    if (bad.Whole) {
      EXPECT_EQ(said, bad.Said) << bad.Text;
    } else {
      // rfind from position 0 tests that the message starts with the prefix, and the size check
      // below needs some reason after it.
      EXPECT_EQ(said.rfind(bad.Said, 0), 0U) << said;
      EXPECT_GT(said.size(), std::string(bad.Said).size()) << "no reason given";
    }
  }
}

TEST(LimitsFile, AMissingFileIsSaidAsUnreadable) {
  const auto read = ReadLimitsFile("/nonexistent/limits.toml");
  ASSERT_TRUE(std::holds_alternative<Problem>(read));
  EXPECT_EQ(Describe(std::get<Problem>(read)), "/nonexistent/limits.toml could not be read: No such file or directory");
}

// The sample limits file must parse and give at least one channel and one set.
TEST(LimitsFile, ExampleFileIsValid) {
  const auto read = ReadLimitsFile(KW_SAMPLES "/limits.toml");
  const LimitModel& model = ModelOf(read);
  EXPECT_FALSE(model.Channels.empty());
  EXPECT_FALSE(model.Sets.empty());
}

}  // namespace
}  // namespace kw::limits
