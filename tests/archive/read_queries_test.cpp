// The archive's queries for readers that follow it and chart it: a channel
// in buckets of time, the newest beacon and the beacons after one, and each
// station's clock against the others'. On SQLite files and on the
// PostgreSQL server tests/archive/with_postgres.sh starts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive.h"
#include "archive_records.h"
#include "beacon_feed.h"
#include "channel_samples.h"
#include "log_builder.h"
#include "postgres_connection.h"
#include "reader_pool.h"
#include "rx_time.h"
#include "station_clock.h"

namespace kw::archive {
namespace {

namespace fs = std::filesystem;
using test::BeaconBuilder;
using test::Bytes;
using test::Concat;
using test::Framed;
using test::TimestampFrame;

constexpr int kUptime = 3;  // the channel whose value is the raw counter a test sets

// A beacon whose uptime channel reads `uptime`.
Bytes Beacon(std::uint32_t uptime) { return BeaconBuilder().U32(108, uptime); }

// "2026-12-13 10:MM:SS" for `second` seconds after 10:00.
std::string At(int second) {
  const auto two = [](int n) { return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; };
  return "2026-12-13 10:" + two(second / 60 % 60) + ":" + two(second % 60);
}

struct Backend {
  std::string Name;
  bool Postgres;
};

class ReadQueriesTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kw-read-queries-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!GetParam().Postgres) {
      db_ = (dir_ / "archive.sqlite").string();
      return;
    }
    const char* url = std::getenv("KW_TEST_PG_URL");
    if (url == nullptr) {
      GTEST_SKIP() << "no PostgreSQL server: run through tests/archive/with_postgres.sh";
    }
    schema_ = std::string("r") + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
    ConnectPostgres(url, "test server")->Execute("CREATE SCHEMA " + schema_);
    db_ = std::string(url) + "&options=-c%20search_path%3D" + schema_;
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (!schema_.empty()) {
      ConnectPostgres(std::getenv("KW_TEST_PG_URL"), "test server")->Execute("DROP SCHEMA " + schema_ + " CASCADE");
    }
  }

  // Imports the log of `parts` as received by `station`.
  void Import(const std::string& station, const Bytes& log) {
    const fs::path path = dir_ / ("log-" + std::to_string(logs_++) + ".kss");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
    }
    auto archive = Archive::Open(ParseArchiveLocation(db_), Archive::Access::Import);
    auto session = archive->BeginImport(station);
    session->ImportLog(path);
    session->Commit();
  }

  std::unique_ptr<Archive> Reader() { return Archive::Open(ParseArchiveLocation(db_), Archive::Access::Read); }

  static inline std::atomic<int> counter_{0};
  int logs_ = 0;
  fs::path dir_;
  std::string db_;
  std::string schema_;
};

// --- Samples -----------------------------------------------------------------

struct Expected {
  std::string From, To;
  std::int64_t Count;
  double Min, Max, First, Last;
};

void ExpectBuckets(const ChannelSamples& samples, const BucketGrid& grid, const std::vector<Expected>& expected) {
  ASSERT_EQ(samples.Buckets.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SampleBucket& got = samples.Buckets[i];
    const Expected& want = expected[i];
    SCOPED_TRACE("bucket " + std::to_string(i));
    EXPECT_EQ(SecondsText(grid.FirstSecond(got.Index)), want.From);
    EXPECT_EQ(SecondsText(grid.LastSecond(got.Index)), want.To);
    EXPECT_EQ(got.Count, want.Count);
    EXPECT_EQ(got.Min, want.Min);
    EXPECT_EQ(got.Max, want.Max);
    EXPECT_EQ(got.First, want.First);
    EXPECT_EQ(got.Last, want.Last);
  }
}

TEST_P(ReadQueriesTest, SamplesCutTheRangeIntoBucketsOfTime) {
  // Ten beacons a second apart, a minute's gap, five more; one beacon
  // before any time stamp and one under a clock text that is no time.
  const std::uint32_t values[] = {5, 3, 8, 1, 9, 2, 7, 4, 6, 0};
  Bytes log = Framed(Beacon(1000));
  for (int i = 0; i < 10; ++i) {
    log = Concat({log, Framed(TimestampFrame(At(i))), Framed(Beacon(values[i]))});
  }
  for (int i = 0; i < 5; ++i) {
    log = Concat({log, Framed(TimestampFrame(At(70 + i))), Framed(Beacon(20 + static_cast<std::uint32_t>(i)))});
  }
  log = Concat({log, Framed(TimestampFrame("2026-12-13 10:00:0x")), Framed(Beacon(2000))});
  Import("KW1ABC", log);
  auto archive = Reader();

  // The whole range by default: 10:00:00 to 10:01:14, 75 seconds in three
  // buckets of 25; the middle one lies in the gap and is left out.
  const ChannelSamples whole = ReadChannelSamples(archive->Connection(), kUptime, {}, 3);
  EXPECT_EQ(whole.From, At(0));
  EXPECT_EQ(whole.To, At(74));
  ExpectBuckets(whole, BucketGrid(1'797'156'000, 75, 3),
                {{At(0), At(24), 10, 0, 9, 5, 0}, {At(50), At(74), 5, 20, 24, 20, 24}});

  // A range given: 10:00:02 to 10:00:09 in 3 buckets of 8/3 seconds each.
  const ChannelSamples part = ReadChannelSamples(archive->Connection(), kUptime, {At(2), At(9)}, 3);
  EXPECT_EQ(part.From, At(2));
  EXPECT_EQ(part.To, At(9));
  ExpectBuckets(part, BucketGrid(1'797'156'002, 8, 3),
                {{At(2), At(4), 3, 1, 9, 8, 9}, {At(5), At(7), 3, 2, 7, 2, 4}, {At(8), At(9), 2, 0, 6, 6, 0}});

  // More buckets than seconds: a beacon each, none empty left in.
  const ChannelSamples fine = ReadChannelSamples(archive->Connection(), kUptime, {At(0), At(1)}, 1000);
  ASSERT_EQ(fine.Buckets.size(), 2u);
  EXPECT_EQ(fine.Buckets[0].First, 5);
  EXPECT_EQ(fine.Buckets[1].First, 3);

  // A range without beacons, and one that ends before it begins.
  EXPECT_TRUE(ReadChannelSamples(archive->Connection(), kUptime, {At(20), At(30)}, 10).Buckets.empty());
  EXPECT_TRUE(ReadChannelSamples(archive->Connection(), kUptime, {At(9), At(2)}, 10).Buckets.empty());
}

TEST_P(ReadQueriesTest, SamplesOfAnArchiveWithoutTimesAreEmpty) {
  Import("KW1ABC", Concat({Framed(Beacon(1)), Framed(Beacon(2))}));
  const ChannelSamples samples = ReadChannelSamples(Reader()->Connection(), kUptime, {}, 10);
  EXPECT_EQ(samples.From, "");
  EXPECT_TRUE(samples.Buckets.empty());
}

// The window reduces the range it holds in memory through the same grid: a
// beacon falls in the same bucket either way.
TEST_P(ReadQueriesTest, TheWindowsReductionAgreesWithTheArchives) {
  Bytes log;
  for (int i = 0; i < 600; ++i) {
    const int second = i < 300 ? i * 2 : 3000 + i;  // two passes
    log = Concat({log, Framed(TimestampFrame(At(second))), Framed(Beacon(static_cast<std::uint32_t>((i * 37) % 101)))});
  }
  Import("KW1ABC", log);
  auto archive = Reader();
  const ChannelSamples fromArchive = ReadChannelSamples(archive->Connection(), kUptime, {}, 97);

  const ArchiveRecords records = ArchiveRecords::Load(*archive, {});
  std::vector<std::int64_t> seconds;
  for (std::int64_t k = 1; k <= records.Count(); ++k) {
    seconds.push_back(ParseRxTime(records.RxTime(k))->time_since_epoch().count());
  }
  const double from = static_cast<double>(seconds.front());
  const auto inMemory = ReduceSamples(seconds, records.Column(kUptime),
                                      BucketGrid(from, static_cast<double>(seconds.back()) - from + 1, 97));
  ASSERT_EQ(inMemory.size(), fromArchive.Buckets.size());
  for (std::size_t i = 0; i < inMemory.size(); ++i) {
    EXPECT_EQ(inMemory[i].Index, fromArchive.Buckets[i].Index);
    EXPECT_EQ(inMemory[i].Count, fromArchive.Buckets[i].Count);
    EXPECT_EQ(inMemory[i].Min, fromArchive.Buckets[i].Min);
    EXPECT_EQ(inMemory[i].Last, fromArchive.Buckets[i].Last);
  }
}

// --- The newest beacon and the ones after a record ------------------------------

TEST_P(ReadQueriesTest, AnEmptyArchiveHasNoNewestBeacon) {
  Import("KW1ABC", {});
  auto archive = Reader();
  EXPECT_FALSE(LatestBeacon(archive->Connection()));
  EXPECT_EQ(LastRecord(archive->Connection()), 0);
  EXPECT_EQ(ForEachBeaconAfter(archive->Connection(), 0, 10, [](const BeaconEntry&) {}), 0);
}

TEST_P(ReadQueriesTest, BeaconsAfterARecordComeInRecordOrderWithTheirFirstStation) {
  // KW1ABC hears beacons 1 to 3 at 10:00:01 to 03; KW2XYZ, imported later,
  // heard beacon 2 earlier and beacon 4 alone, at the latest time.
  Import("KW1ABC", Concat({Framed(TimestampFrame(At(1))), Framed(Beacon(1)), Framed(TimestampFrame(At(2))),
                           Framed(Beacon(2)), Framed(TimestampFrame(At(3))), Framed(Beacon(3))}));
  Import("kw2xyz",
         Concat({Framed(TimestampFrame(At(0))), Framed(Beacon(2)), Framed(TimestampFrame(At(9))), Framed(Beacon(4))}));
  auto archive = Reader();
  SqlConnection& db = archive->Connection();

  std::vector<BeaconEntry> all;
  EXPECT_EQ(ForEachBeaconAfter(db, 0, 100, [&](const BeaconEntry& e) { all.push_back(e); }), 4);
  ASSERT_EQ(all.size(), 4u);
  const struct {
    double Uptime;
    std::string Time;
    std::string Station;
  } expected[] = {{1, At(1), "KW1ABC"}, {2, At(0), "KW2XYZ"}, {3, At(3), "KW1ABC"}, {4, At(9), "KW2XYZ"}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].Values[kUptime], expected[i].Uptime) << i;
    EXPECT_EQ(all[i].Time, expected[i].Time) << i;
    EXPECT_EQ(all[i].Station, expected[i].Station) << i;
    EXPECT_EQ(all[i].Values[0], 0) << i;  // every channel, as stored
    if (i > 0) {
      EXPECT_GT(all[i].Record, all[i - 1].Record);
    }
  }
  EXPECT_EQ(LastRecord(db), all.back().Record);

  // After the second record, at most one.
  std::vector<double> after;
  EXPECT_EQ(ForEachBeaconAfter(db, all[1].Record, 1, [&](const BeaconEntry& e) { after.push_back(e.Values[kUptime]); }),
            1);
  EXPECT_EQ(after, std::vector<double>{3});
  EXPECT_EQ(ForEachBeaconAfter(db, all.back().Record, 10, [](const BeaconEntry&) {}), 0);

  const auto latest = LatestBeacon(db);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->Record, all.back().Record);
  EXPECT_EQ(latest->Time, At(9));
}

// --- Stations and their clocks -------------------------------------------------------

TEST_P(ReadQueriesTest, AStationsClockIsMeasuredAgainstTheOthers) {
  // Twenty beacons heard by three stations; KW3LAG's clock is 5 s late and
  // KW2ABC's one second late on every fourth beacon. KW4ONE heard only
  // beacons the others did not hear, so it has no clock to compare.
  Bytes a;
  Bytes b;
  Bytes c;
  for (int i = 0; i < 20; ++i) {
    const Bytes beacon = Framed(Beacon(static_cast<std::uint32_t>(i)));
    a = Concat({a, Framed(TimestampFrame(At(10 * i))), beacon});
    b = Concat({b, Framed(TimestampFrame(At(10 * i + (i % 4 == 0 ? 1 : 0)))), beacon});
    c = Concat({c, Framed(TimestampFrame(At(10 * i + 5))), beacon});
  }
  // Beacon 100 heard by two stations only: it does not count.
  a = Concat({a, Framed(TimestampFrame(At(500))), Framed(Beacon(100))});
  c = Concat({c, Framed(TimestampFrame(At(530))), Framed(Beacon(100))});
  Import("KW1ABC", a);
  Import("KW2ABC", b);
  Import("KW3LAG", c);
  Import("KW4ONE", Concat({Framed(TimestampFrame(At(600))), Framed(Beacon(200))}));

  const std::vector<StationClock> clocks = ReadStationClocks(Reader()->Connection());
  ASSERT_EQ(clocks.size(), 4u);
  const struct {
    std::string Call;
    std::optional<double> Offset;
    std::int64_t Frames;
    bool Off;
  } expected[] = {{"KW1ABC", 0.0, 20, false},
                  {"KW2ABC", 0.0, 20, false},
                  {"KW3LAG", 5.0, 20, true},
                  {"KW4ONE", std::nullopt, 0, false}};
  for (std::size_t i = 0; i < clocks.size(); ++i) {
    EXPECT_EQ(clocks[i].Call, expected[i].Call);
    EXPECT_EQ(clocks[i].Offset, expected[i].Offset) << clocks[i].Call;
    EXPECT_EQ(clocks[i].Frames, expected[i].Frames) << clocks[i].Call;
    EXPECT_EQ(clocks[i].Off, expected[i].Off) << clocks[i].Call;
  }

  // The counts beside them, with each station's first and last reception.
  const ArchiveStats stats = Reader()->Stats();
  ASSERT_EQ(stats.PerStation.size(), 4u);
  EXPECT_EQ(stats.PerStation[0].FirstReception, At(0));
  EXPECT_EQ(stats.PerStation[0].LastReception, At(500));
  EXPECT_EQ(stats.PerStation[2].FirstReception, At(5));
  EXPECT_EQ(stats.PerStation[2].LastReception, At(530));
  EXPECT_EQ(stats.PerStation[3].OnlyHere, 1);
}

// Offsets that are half seconds, and a median between two of them.
TEST_P(ReadQueriesTest, ClockMediansOfEvenCountsLieBetween) {
  // Four stations: on each beacon the median of the four times lies
  // between the second and third. KW4LAG is 3 s late on beacon 0 and 4 s
  // late on beacon 1: its offsets are 2.5 and 3.5 (against medians of
  // x + 0.5), so its clock is 3 s off.
  Bytes logs[4];
  const int late[2] = {3, 4};
  for (int i = 0; i < 2; ++i) {
    const Bytes beacon = Framed(Beacon(static_cast<std::uint32_t>(i)));
    const int times[4] = {100 * i, 100 * i, 100 * i + 1, 100 * i + late[i]};
    for (int s = 0; s < 4; ++s) {
      logs[s] = Concat({logs[s], Framed(TimestampFrame(At(times[s]))), beacon});
    }
  }
  for (int s = 0; s < 4; ++s) {
    Import(s == 3 ? "KW4LAG" : "KW" + std::to_string(s + 1) + "OK", logs[s]);
  }
  const std::vector<StationClock> clocks = ReadStationClocks(Reader()->Connection());
  ASSERT_EQ(clocks.size(), 4u);
  EXPECT_EQ(clocks[0].Offset, -0.5);
  EXPECT_EQ(clocks[2].Offset, 0.5);
  EXPECT_EQ(clocks[3].Call, "KW4LAG");
  EXPECT_EQ(clocks[3].Offset, 3.0);
  EXPECT_TRUE(clocks[3].Off);
  EXPECT_FALSE(clocks[2].Off);
}

// --- Readers' connections ------------------------------------------------------------

TEST_P(ReadQueriesTest, ThePoolLendsNoMoreThanItsMostAndTakesDroppedOnesBack) {
  Import("KW1ABC", Concat({Framed(TimestampFrame(At(1))), Framed(Beacon(1))}));
  ReaderPool pool(ParseArchiveLocation(db_), 1, 2, std::chrono::milliseconds(50));
  {
    auto first = pool.Borrow();
    auto second = pool.Borrow();
    EXPECT_EQ(LastRecord(second->Connection()), 1);
    try {
      pool.Borrow();
      ADD_FAILURE() << "a third archive was lent";
    } catch (const ArchiveError& error) {
      EXPECT_EQ(error.Kind(), ErrorKind::Locked);
    }
    second.Drop();  // a connection that failed: closed, its place free
  }
  // Both places are free again, whoever came back.
  auto a = pool.Borrow();
  auto b = pool.Borrow();
  EXPECT_EQ(LastRecord(a->Connection()), 1);
  EXPECT_EQ(LastRecord(b->Connection()), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, ReadQueriesTest,
                         ::testing::Values(Backend{"Sqlite", false}, Backend{"Postgres", true}),
                         [](const auto& param) { return param.param.Name; });

}  // namespace
}  // namespace kw::archive
