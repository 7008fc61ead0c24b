#pragma once
// The records of the current open: a fixed table of 1001 slots, records in
// slots 1 to RecordCount (the window numbers records from 1 and uses the
// number as the slot). Slots are reused, never freed, so an open of any size
// allocates nothing once the first thousand beacons have been seen.
//
// A log's open keeps its first 1000 records and counts the beacons beyond
// them as left out. A live session keeps the newest 1000 instead
// (KeepNewest): when the store is full, the oldest record leaves, the others
// move down a slot, and the new one takes the last.

#include <algorithm>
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
  // Records that left to make room for newer ones since the last Reset.
  std::int64_t RecordsDropped() const { return dropped_; }

  // Slot 0 to 1000; a slot beyond RecordCount keeps what an earlier open
  // left there.
  const TelemetryRecord& Slot(int number) const { return slots_.at(static_cast<std::size_t>(number)); }

  // Records 1 to RecordCount.
  std::span<const TelemetryRecord> Records() const {
    return std::span<const TelemetryRecord>(slots_).subspan(1, static_cast<std::size_t>(count_));
  }

  // Starts a new open: no record is counted any more, and the store keeps
  // the first records again.
  void Reset() {
    count_ = 0;
    leftOut_ = 0;
    dropped_ = 0;
    keepNewest_ = false;
  }
  // Until the next Reset, a full store makes room for each new record.
  void KeepNewest() { keepNewest_ = true; }

  // The slot for the next record; when 1000 records are stored, null (and
  // one more beacon counted as left out), or with KeepNewest the last slot
  // once the oldest record has left.
  TelemetryRecord* Append() {
    if (Full()) {
      if (keepNewest_) {
        // Moving a thousand records costs well under a millisecond, once per
        // beacon of a pass; it keeps record N in slot N for every reader.
        std::rotate(slots_.begin() + 1, slots_.begin() + 2, slots_.end());
        ++dropped_;
        return &slots_[static_cast<std::size_t>(kMaxRecords)];
      }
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
  std::int64_t dropped_ = 0;
  bool keepNewest_ = false;
};

}  // namespace kw
