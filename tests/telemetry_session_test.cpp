/*
 * Tests TelemetrySession on logs written to a temporary directory. Beacons builds a log of one
 * time stamp and numbered beacons, and WriteLog stores it. Published is set as the session's
 * observer and records each announced beacon. The tests check what StartOpen resets and keeps,
 * numbering over repeated opens, the 1000-record store with its count of left-out beacons, and
 * live numbering past a full store.
 */
#include "telemetry_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_builder.h"

namespace kw {
namespace {

using test::Bytes;

// Each name overwrites its file in the shared directory, which is created when absent.
std::filesystem::path WriteLog(const std::string& name, const Bytes& bytes) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "session";
  std::filesystem::create_directories(dir);
  auto path = dir / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes Beacons(int count, std::string_view text = "beacon") {
  Bytes log = test::Framed(test::TimestampFrame("2018-02-21 10:00:00"));
  for (int i = 0; i < count; ++i) {
    test::BeaconBuilder beacon;
    // Position 106 carries the beacon's index, so record k holds k-1 there.
    beacon.Text(text).U16(106, static_cast<unsigned>(i));
    const Bytes framed = test::Framed(beacon);
    log.insert(log.end(), framed.begin(), framed.end());
  }
  return log;
}

class Published final : public TelemetryObserver {
 public:
  std::vector<std::string> TextLines;
  std::vector<std::int32_t> Records;
  std::string Address;

  // Keeps every record number and text line, but only the latest address line.
  void BeaconStored(const StoredBeacon& beacon) override {
    Records.push_back(beacon.Record);
    Address = beacon.AddressLine;
    TextLines.emplace_back(beacon.TextLine);
  }
};

TEST(TelemetrySession, StartOpenForgetsRecordsButKeepsListsAndSlots) {
  TelemetrySession session;
  session.ReadLog(WriteLog("three.kss", Beacons(3)));
  ASSERT_EQ(session.RecordCount(), 3);

  // Only the record count is cleared; the frames, address line and slots from the earlier read
  // remain.
  session.StartOpen();
  EXPECT_EQ(session.RecordCount(), 0);
  EXPECT_EQ(session.Frames().size(), 4u);  // the time stamp and the three beacons
  EXPECT_FALSE(session.AddressLine().empty());
  EXPECT_EQ(session.Store().Slot(1).RxTime, "2018-02-21 10:00:00");
}

TEST(TelemetrySession, EachOpenNumbersItsRecordsFromOneWhileListsGrow) {
  TelemetrySession session;
  Published window;
  session.SetObserver(&window);
  const auto log = WriteLog("a.kss", Beacons(3, "first"));
  for (int open = 0; open < 2; ++open) {
    session.StartOpen();
    EXPECT_TRUE(session.ReadLog(log).Ok());
  }
  EXPECT_EQ(session.RecordCount(), 3);
  EXPECT_EQ(window.TextLines.size(), 6u);
  EXPECT_EQ(window.TextLines[3].substr(0, 5), "01 | ");
  // The text is padded with spaces to 85 characters: "first" plus 80.
  EXPECT_EQ(window.TextLines[5], "03 | first" + std::string(80, ' '));
  EXPECT_EQ(window.Records, (std::vector<std::int32_t>{1, 2, 3, 1, 2, 3}));
  // Every frame is kept, time-stamp frames too: which get a hex line is the
  // HEX writer's rule.
  ASSERT_EQ(session.Frames().size(), 8u);
  // Frame indices start at 0: frame 4 is the second open's time stamp, and frame 5 is its first
  // beacon, kept escaped without FENDs.
  EXPECT_EQ(session.Frames().Frame(4)[0], kiss::CMD_TIMESTAMP);
  const auto kept = session.Frames().Frame(5);
  EXPECT_EQ(Bytes(kept.begin(), kept.end()), test::Escape(test::BeaconBuilder().Text("first").U16(106, 0)));
  EXPECT_EQ(window.Address, "KT1WK -1 -> CQ    ");
}

TEST(TelemetrySession, StoreHoldsAThousandRecordsAndCountsTheRest) {
  TelemetrySession session;
  Published window;
  session.SetObserver(&window);
  const auto first = WriteLog("many.kss", Beacons(1000));
  Bytes later = Beacons(2);
  // A beacon from another source follows two default ones; all three arrive after the store is
  // full.
  test::BeaconBuilder odd;
  odd.Call(9, "OTHER", 0x63);
  const Bytes framed = test::Framed(odd);
  later.insert(later.end(), framed.begin(), framed.end());
  const auto second = WriteLog("more.kss", later);

  session.StartOpen();
  session.ReadLog(first);
  session.ReadLog(second);
  EXPECT_EQ(session.RecordCount(), 1000);
  // All three beacons of the second log found the store full and were only counted.
  EXPECT_EQ(session.Store().BeaconsLeftOut(), 3);
  EXPECT_EQ(window.TextLines.size(), 1000u);
  EXPECT_EQ(window.TextLines.back().substr(0, 7), "1000 | ");
  EXPECT_EQ(window.Address, "KT1WK -1 -> CQ    ");  // the left-out beacon changed nothing
  EXPECT_EQ(window.Records.size(), 1000u);          // and was not announced
  // Slot 1000 holds the first log's last beacon, whose index is 999.
  EXPECT_EQ(std::get<std::int32_t>(session.Store().Slot(1000).Values[2]), 999);

  session.StartOpen();
  // StartOpen resets the left-out count, and the second log then fills slots 1 to 3, the last with
  // the OTHER address.
  EXPECT_EQ(session.Store().BeaconsLeftOut(), 0);
  session.ReadLog(second);
  EXPECT_EQ(session.RecordCount(), 3);
  EXPECT_EQ(window.Address, "OTHER -1 -> CQ    ");
}

// Live reception keeps the newest 1000: each record takes the last slot, but
// its line carries its number in the session, as the line of a record of an
// archive's range does.
TEST(TelemetrySession, LiveLinesAreNumberedInTheSessionPastAFullStore) {
  TelemetrySession session;
  Published window;
  session.SetObserver(&window);
  session.StartLiveSession();
  session.ReadLog(WriteLog("pass.kss", Beacons(1003)));
  // The observer still hears all 1003 beacons, though RecordCount stays at 1000.
  EXPECT_EQ(session.RecordCount(), 1000);
  ASSERT_EQ(window.TextLines.size(), 1003u);
  EXPECT_EQ(window.TextLines[999].substr(0, 7), "1000 | ");
  EXPECT_EQ(window.TextLines[1000].substr(0, 7), "1001 | ");
  EXPECT_EQ(window.TextLines[1002].substr(0, 7), "1003 | ");
  EXPECT_EQ(window.Records.back(), 1000);  // the slot
}

}  // namespace
}  // namespace kw
