/*
 * Tests LimitEvaluator, which turns the channel values of a run of beacons into limit events, and
 * the JSON and field forms of those events. Beacon builds values with every channel at a fixed
 * value and the battery and solar channels set, and Battery builds a battery limit. Said feeds
 * beacons through one evaluator, numbering records from 1, and renders each event as a short text.
 * The tests cover state changes at the bounds, persistence, the choice among limit sets, queries
 * on one record, counter and change rules, silence, and escaping in EventJson.
 */
#include "limit_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "event_json.h"

namespace kw::limits {
namespace {

constexpr int kBattery = 22;  // Thres 1 Batt
constexpr int kSolar = 12;    // Solar Volt
// Channel indices used by the rule tests; the expected events name them Boot Counts, Uptime and
// Curr Time, and kPduStatus PDU Status.
constexpr int kBootCounts = 2;
constexpr int kUptime = 3;
constexpr int kCurrTime = 4;
constexpr int kPduStatus = 26;

// A beacon with every channel at a harmless value of its kind.
ChannelValues Beacon(double battery, double solar = 4.5) {
  // Each channel gets a value of its kind: bytes 0, Int32 7, UInt32 1000, any other kind 0.0. The
  // rule test relies on 7 as the boot count before the reboot and on 1000 as the starting counter
  // value.
  ChannelValues values{};
  for (const ChannelInfo& channel : kChannelTable) {
    auto& v = values[static_cast<std::size_t>(channel.Index)];
    switch (channel.Kind) {
      case ValueKind::Byte:
        v = std::uint8_t{0};
        break;
      case ValueKind::Int32:
        v = std::int32_t{7};
        break;
      case ValueKind::UInt32:
        v = std::uint32_t{1000};
        break;
      default:
        v = 0.0;
    }
  }
  values[kBattery] = battery;
  values[kSolar] = solar;
  return values;
}

// Yellow high 4.1 and red high 4.2 are fixed; only the low bounds and persistence vary.
ChannelLimit Battery(double redLow, double yellowLow, int persistence = 1) {
  ChannelLimit limit;
  limit.Channel = kBattery;
  limit.Limits.RedLow = redLow;
  limit.Limits.YellowLow = yellowLow;
  limit.Limits.YellowHigh = 4.1;
  limit.Limits.RedHigh = 4.2;
  limit.Persistence = persistence;
  return limit;
}

// "record:event:state" per event, for compact expectations.
std::vector<std::string> Said(LimitEvaluator& evaluator, const std::vector<ChannelValues>& beacons) {
  // Events are cleared for each beacon, so every event is rendered once. Enter and Leave show the
  // state, rule events show the channel caption, and the set name follows when the event carries
  // one.
  std::vector<std::string> said;
  std::vector<LimitEvent> events;
  std::int64_t record = 0;
  for (const ChannelValues& values : beacons) {
    events.clear();
    evaluator.Evaluate(++record, "2024-03-01 00:00:00", values, events);
    for (const LimitEvent& event : events) {
      std::string text = std::to_string(event.Record);
      text += ':';
      text += EventName(event.Kind);
      text += ':';
      if (event.Kind == EventKind::Enter || event.Kind == EventKind::Leave) {
        text += StateName(event.State);
      } else {
        text += kChannelTable[static_cast<std::size_t>(event.Channel)].Caption;
      }
      if (!event.Set.empty()) {
        text += ':';
        text += event.Set;
      }
      said.push_back(text);
    }
  }
  return said;
}

TEST(LimitEvaluator, MovesBetweenStatesAtTheBounds) {
  LimitModel model;
  model.Channels.push_back(Battery(3.5, 3.7));
  LimitEvaluator evaluator(model);
  // A value equal to a bound is inside it.
  const std::vector<std::string> said =
      Said(evaluator, {Beacon(3.9), Beacon(3.7), Beacon(3.69), Beacon(3.5), Beacon(3.49), Beacon(3.6), Beacon(3.8),
                       Beacon(4.2), Beacon(4.21), Beacon(4.0)});
  // 3.7 lies on yellow_low and stays nominal, and 3.69 enters yellow-low at record 3. 3.5 lies on
  // red_low and stays yellow, and 3.49 goes red. 4.2 lies on red_high and counts as yellow-high,
  // being above 4.1, and 4.21 goes red-high.
  EXPECT_EQ(said, (std::vector<std::string>{"3:enter:yellow-low:default", "5:enter:red-low:default",
                                            "6:enter:yellow-low:default", "7:leave:nominal:default",
                                            "8:enter:yellow-high:default", "9:enter:red-high:default",
                                            "10:leave:nominal:default"}));
}

TEST(LimitEvaluator, EventCarriesValueBoundAndPreviousState) {
  LimitModel model;
  model.Channels.push_back(Battery(3.5, 3.7));
  LimitEvaluator evaluator(model);
  std::vector<LimitEvent> events;
  evaluator.Evaluate(1, "2024-03-01 00:00:10", Beacon(3.6), events);
  evaluator.Evaluate(2, "2024-03-01 00:00:20", Beacon(3.4), events);
  evaluator.Evaluate(3, "", Beacon(3.9), events);
  ASSERT_EQ(events.size(), 3U);
  // The enter event names the state it came from and the bound crossed, 3.5.
  EXPECT_EQ(EventJson(events[1]),
            R"({"time":"2024-03-01 00:00:20","record":2,"channel":"Thres 1 Batt","column":"thres_1_batt",)"
            R"("event":"enter","state":"red-low","from":"yellow-low","value":3.4,"previous":null,"bound":3.5,)"
            R"("set":"default"})");
  // Leaving names the state left and its bound; an unknown time is null.
  EXPECT_EQ(EventJson(events[2]),
            R"({"time":null,"record":3,"channel":"Thres 1 Batt","column":"thres_1_batt","event":"leave",)"
            R"("state":"nominal","from":"red-low","value":3.9,"previous":null,"bound":3.5,"set":"default"})");
}

TEST(LimitEvaluator, PersistenceWaitsForConsecutiveBeacons) {
  LimitModel model;
  model.Channels.push_back(Battery(3.0, 3.7, 3));
  LimitEvaluator evaluator(model);
  // One or two low readings are noise; the third in a row is a state, and
  // coming back needs three good readings as well.
  const std::vector<std::string> said =
      Said(evaluator, {Beacon(3.6), Beacon(3.6), Beacon(3.9), Beacon(3.6), Beacon(3.6), Beacon(3.6), Beacon(3.9),
                       Beacon(3.6), Beacon(3.9), Beacon(3.9), Beacon(3.9)});
  // Records 4, 5 and 6 are the first three low readings in a row, so yellow-low is entered at 6.
  // Record 8's low reading restarts the count of good ones, so the state is left only at 11, after
  // 9, 10 and 11.
  EXPECT_EQ(said, (std::vector<std::string>{"6:enter:yellow-low:default", "11:leave:nominal:default"}));
}

// deep needs solar below 2 and battery below 3.55; eclipse needs only solar below 2. Record 3 at
// 3.5 meets both, so deep applies, and with its bounds of 3.0 and 3.1 the battery is nominal,
// which gives a leave. Sunlit record 4 falls back to the default, where 3.65 is below 3.7.
TEST(LimitEvaluator, TheFirstSetWhoseConditionsHoldApplies) {
  LimitModel model;
  model.Channels.push_back(Battery(3.5, 3.7));
  LimitSet deepEclipse;
  deepEclipse.Name = "deep";
  deepEclipse.When = {{kSolar, Comparison::Less, 2.0}, {kBattery, Comparison::Less, 3.55}};
  deepEclipse.Channels.push_back(Battery(3.0, 3.1));
  LimitSet eclipse;
  eclipse.Name = "eclipse";
  eclipse.When = {{kSolar, Comparison::Less, 2.0}};
  eclipse.Channels.push_back(Battery(3.4, 3.6));
  model.Sets = {deepEclipse, eclipse};
  LimitEvaluator evaluator(model);
  const std::vector<std::string> said = Said(evaluator, {
                                                            Beacon(3.65, 0.1),  // eclipse: nominal there
                                                            Beacon(3.58, 0.1),  // eclipse: yellow
                                                            Beacon(3.5, 0.1),   // both hold: the first wins
                                                            Beacon(3.65, 4.5),  // sunlit: the default's yellow
                                                        });
  EXPECT_EQ(said, (std::vector<std::string>{"2:enter:yellow-low:eclipse", "3:leave:nominal:deep",
                                            "4:enter:yellow-low:default"}));
}

// One record on its own, as a view of it asks: the set its values choose,
// and the state of a value under that set's bounds, with no persistence and
// without moving the evaluator.
TEST(LimitEvaluator, OneRecordOnItsOwn) {
  LimitModel model;
  model.Channels.push_back(Battery(3.5, 3.7, 5));
  LimitSet eclipse;
  eclipse.Name = "eclipse";
  eclipse.When = {{kSolar, Comparison::Less, 2.0}};
  eclipse.Channels.push_back(Battery(3.4, 3.6));
  model.Sets = {eclipse};
  // The evaluator is const: SetFor, BoundsOf and StateOf look at one record and leave its state
  // alone, so the persistence of 5 plays no part here.
  const LimitEvaluator evaluator(model);
  struct Case {
    double Battery;
    double Solar;
    const char* Set;
    LimitState State;
  };
  const Case cases[] = {
      {3.8, 4.5, "default", LimitState::Nominal},    {3.7, 4.5, "default", LimitState::Nominal},  // on the bound
      {3.65, 4.5, "default", LimitState::YellowLow}, {3.4, 4.5, "default", LimitState::RedLow},
      {4.3, 4.5, "default", LimitState::RedHigh},    {3.65, 0.1, "eclipse", LimitState::Nominal},
      {3.45, 0.1, "eclipse", LimitState::YellowLow}, {NAN, 4.5, "default", LimitState::Nominal},
  };
  for (const Case& c : cases) {
    const ChannelValues values = Beacon(c.Battery, c.Solar);
    const std::size_t set = evaluator.SetFor(values);
    EXPECT_EQ(evaluator.SetName(set), c.Set) << c.Battery;
    const Bounds* bounds = evaluator.BoundsOf(set, kBattery);
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(StateOf(*bounds, c.Battery), c.State) << c.Battery << " " << c.Solar;
  }
  // BoundsOf gives null for a channel with no limit and for kChannelCount, one past the last
  // channel.
  EXPECT_EQ(evaluator.BoundsOf(0, kSolar), nullptr);  // a channel without limits
  EXPECT_EQ(evaluator.BoundsOf(0, kChannelCount), nullptr);
}

// Under eclipse the battery entry has empty bounds, so 3.6 counts as nominal. After five low
// default beacons enter yellow-low at 5, one eclipse beacon leaves at once, because that entry's
// persistence is 1.
TEST(LimitEvaluator, ASetWithoutBoundsForAChannelReturnsItToNominal) {
  LimitModel model;
  model.Channels.push_back(Battery(3.5, 3.7, 5));
  LimitSet eclipse;
  eclipse.Name = "eclipse";
  eclipse.When = {{kSolar, Comparison::Less, 2.0}};
  eclipse.Channels.push_back({kBattery, {}, 1});  // an entry without bounds
  model.Sets = {eclipse};
  LimitEvaluator evaluator(model);
  std::vector<ChannelValues> beacons(5, Beacon(3.6));
  beacons.push_back(Beacon(3.6, 0.1));
  EXPECT_EQ(Said(evaluator, beacons),
            (std::vector<std::string>{"5:enter:yellow-low:default", "6:leave:nominal:eclipse"}));
}

TEST(LimitEvaluator, RulesCompareWithTheBeaconBefore) {
  LimitModel model;
  model.Rules.CounterReset = true;
  model.Rules.Reboot = true;
  model.Rules.Changed = {kPduStatus};
  LimitEvaluator evaluator(model);
  ChannelValues first = Beacon(3.9);
  // PDU Status is 0x3F from the first beacon on, so only record 4's change to 0x1F is reported.
  first[kPduStatus] = std::uint8_t{0x3F};  // the first beacon has nothing to compare with
  ChannelValues later = first;
  later[kUptime] = std::uint32_t{1010};
  later[kCurrTime] = std::uint32_t{1010};
  ChannelValues rebooted = later;
  rebooted[kUptime] = std::uint32_t{5};
  rebooted[kBootCounts] = std::int32_t{8};
  ChannelValues shed = rebooted;
  shed[kPduStatus] = std::uint8_t{0x1F};
  ChannelValues clockSet = shed;
  clockSet[kCurrTime] = std::uint32_t{3};
  // Record 2 moves Uptime and Curr Time forward, which is quiet. Record 3 drops Uptime from 1010
  // to 5 and raises Boot Counts from 7 to 8. Record 5 drops Curr Time from 1010 to 3.
  EXPECT_EQ(Said(evaluator, {first, later, rebooted, shed, clockSet}),
            (std::vector<std::string>{"3:reset:Uptime", "3:reboot:Boot Counts", "4:changed:PDU Status",
                                      "5:reset:Curr Time"}));

  std::vector<LimitEvent> events;
  // A fresh evaluator shows the reboot event's JSON: value and previous set, and state, from,
  // bound and set null.
  LimitEvaluator again(model);
  again.Evaluate(1, "2024-03-01 00:00:00", later, events);
  again.Evaluate(2, "2024-03-01 00:00:10", rebooted, events);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(EventJson(events[1]),
            R"({"time":"2024-03-01 00:00:10","record":2,"channel":"Boot Counts","column":"boot_counts",)"
            R"("event":"reboot","state":null,"from":null,"value":8,"previous":7,"bound":null,"set":null})");
}

TEST(LimitEvaluator, RulesLeftOutFireNothing) {
  // A default LimitModel has every rule off.
  LimitEvaluator evaluator(LimitModel{});
  ChannelValues rebooted = Beacon(3.9);
  rebooted[kUptime] = std::uint32_t{5};
  rebooted[kBootCounts] = std::int32_t{8};
  rebooted[kPduStatus] = std::uint8_t{1};
  EXPECT_TRUE(Said(evaluator, {Beacon(3.9), rebooted}).empty());
}

// Silence fires only when the gap exceeds SilenceSeconds: 60 does not, 61.5 does. Further calls in
// the same silence stay quiet until a beacon comes, and the next silence names the last record
// seen. With no SilenceSeconds nothing fires, even at 1e9.
TEST(LimitEvaluator, SilenceIsSaidOncePerSilence) {
  LimitModel model;
  model.Rules.SilenceSeconds = 60.0;
  LimitEvaluator evaluator(model);
  EXPECT_FALSE(evaluator.Silence(60.0, "2024-03-01 00:01:00"));
  const auto first = evaluator.Silence(61.5, "2024-03-01 00:01:01");
  ASSERT_TRUE(first);
  EXPECT_EQ(EventJson(*first),
            R"({"time":"2024-03-01 00:01:01","record":null,"channel":null,"column":null,"event":"silence",)"
            R"("state":null,"from":null,"value":61.5,"previous":null,"bound":60,"set":null})");
  EXPECT_FALSE(evaluator.Silence(300.0, "2024-03-01 00:05:00"));
  std::vector<LimitEvent> events;
  evaluator.Evaluate(1, "2024-03-01 00:05:10", Beacon(3.9), events);
  const auto second = evaluator.Silence(70.0, "2024-03-01 00:06:20");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Record, 1);
  EXPECT_FALSE(LimitEvaluator(LimitModel{}).Silence(1e9, "2024-03-01 00:00:00"));
}

TEST(EventJson, OddTextStaysValidJsonAndNumbersReadBackExactly) {
  LimitEvent event;
  event.Kind = EventKind::Enter;
  event.Time =
      "2024-03-01 \xff"
      "0:00:00";  // a damaged reception time
  event.Record = 9;
  event.Channel = kBattery;
  event.State = LimitState::RedHigh;
  event.Value = 0.1 + 0.2;
  event.Bound = 1e-7;
  event.Set = "a \"quoted\" \\ set\n";
  const auto line = nlohmann::json::parse(EventJson(event));
  EXPECT_EQ(line["set"], event.Set);
  // The byte 0xFF, not valid UTF-8, comes back as U+FFFD, while the quotes, backslash and newline
  // in the set name survive the round trip.
  EXPECT_EQ(line["time"],
            "2024-03-01 \xef\xbf\xbd"
            "0:00:00");  // U+FFFD in place of the bad byte
  EXPECT_EQ(line["value"].get<double>(), 0.1 + 0.2);
  EXPECT_EQ(line["bound"].get<double>(), 1e-7);

  LimitEvent reset;
  reset.Kind = EventKind::Reset;
  reset.Channel = kUptime;
  reset.Value = 4294967295.0;
  reset.Previous = 0.0;
  const auto counter = nlohmann::json::parse(EventJson(reset));
  // 4294967295 is written as an integer, and 0.1 + 0.2 and 1e-7 read back exactly.
  EXPECT_TRUE(counter["value"].is_number_integer());
  EXPECT_EQ(counter["value"].get<std::int64_t>(), 4294967295);
  // EventFields gives the same eleven fields in the JSON's order as text, with an absent value as
  // an empty string.
  const auto fields = EventFields(event);
  ASSERT_EQ(fields.size(), 11U);
  EXPECT_EQ(fields[0].first, "time");
  EXPECT_EQ(fields[5], (std::pair<std::string, std::string>{"state", "red-high"}));
  EXPECT_EQ(fields[8], (std::pair<std::string, std::string>{"previous", ""}));
  EXPECT_EQ(fields[10].second, event.Set);
}

}  // namespace
}  // namespace kw::limits
