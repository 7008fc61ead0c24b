// The store of a live session keeps the newest 1000 records.

#include <gtest/gtest.h>

#include <string>

#include "record_store.h"

namespace kw {
namespace {

// Appends records numbered from..to inclusive and stores each number in RxTime, so later checks
// can tell which records survived; the ASSERT inside this void helper ends only the helper, not
// the calling test.
void AppendNumbered(RecordStore& store, int from, int to) {
  for (int n = from; n <= to; ++n) {
    TelemetryRecord* record = store.Append();
    ASSERT_NE(record, nullptr) << n;
    record->RxTime = std::to_string(n);
  }
}

TEST(RecordStoreKeepNewest, TheOldestRecordLeavesAFullStore) {
  RecordStore store;
  store.KeepNewest();
  AppendNumbered(store, 1, 1005);
  // 1005 appends into the 1000-record ring drop records 1 to 5; Slot counts from 1, so Slot(1)
  // holds record 6 and Slot(1000) record 1005.
  EXPECT_EQ(store.RecordCount(), 1000);
  EXPECT_EQ(store.RecordsDropped(), 5);
  EXPECT_EQ(store.BeaconsLeftOut(), 0);
  EXPECT_EQ(store.Slot(1).RxTime, "6");
  EXPECT_EQ(store.Slot(999).RxTime, "1004");
  EXPECT_EQ(store.Slot(1000).RxTime, "1005");
  ASSERT_EQ(store.Records().size(), 1000u);
  EXPECT_EQ(store.Records().front().RxTime, "6");
}

TEST(RecordStoreKeepNewest, ALogsOpenKeepsTheFirstRecordsAgainAfterReset) {
  RecordStore store;
  store.KeepNewest();
  AppendNumbered(store, 1, 1001);
  store.Reset();
  AppendNumbered(store, 1, 1000);
  EXPECT_EQ(store.Append(), nullptr);
  EXPECT_EQ(store.BeaconsLeftOut(), 1);
  EXPECT_EQ(store.RecordsDropped(), 0);
  EXPECT_EQ(store.Slot(1).RxTime, "1");
}

}  // namespace
}  // namespace kw
