#pragma once
// The records of the current open: a fixed table of 1001 slots, records in
// slots 1 to RecordCount (the window numbers records from 1 and uses the
// number as the slot). Slots are reused, never freed, so an open of any size
// allocates nothing once the first thousand beacons have been seen.

#include <cstdint>
#include <span>
#include <vector>

#include "telemetry_record.h"

namespace kw {

class RecordStore {
 public:
  static constexpr int kSlots = 1001;
  static constexpr int kMaxRecords = kSlots - 1;

  RecordStore() : slots_(kSlots) {}

  std::int32_t RecordCount() const { return count_; }
  bool Full() const { return count_ >= kMaxRecords; }

  // Beacons that arrived while the store was full since the last Reset.
  std::int64_t BeaconsLeftOut() const { return leftOut_; }

  // Slot 0 to 1000; a slot beyond RecordCount keeps what an earlier open
  // left there.
  const TelemetryRecord& Slot(int number) const { return slots_.at(static_cast<std::size_t>(number)); }

  // Records 1 to RecordCount.
  std::span<const TelemetryRecord> Records() const {
    return std::span<const TelemetryRecord>(slots_).subspan(1, static_cast<std::size_t>(count_));
  }

  // Starts a new open: no record is counted any more.
  void Reset() {
    count_ = 0;
    leftOut_ = 0;
  }

  // The slot for the next record, or null (and one more beacon counted as
  // left out) when 1000 records are stored.
  TelemetryRecord* Append() {
    if (Full()) {
      ++leftOut_;
      return nullptr;
    }
    ++count_;
    return &slots_[static_cast<std::size_t>(count_)];
  }

 private:
  std::vector<TelemetryRecord> slots_;
  std::int32_t count_ = 0;
  std::int64_t leftOut_ = 0;
};

}  // namespace kw
