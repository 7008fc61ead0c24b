#pragma once
// The records of an archive's time range held for viewing: what the window
// shows when it opens an archive instead of a log, with no limit on their
// number. Per record it keeps the 205 frame bytes and the reception time,
// and per channel a column of every record's value for the chart; a record
// is decoded whole only when it is asked for.
//
// For a million records that is about 205 MB of frames, 168 MB of chart
// columns (single precision: a chart cannot show more) and 20 MB of times.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "channel_table.h"
#include "telemetry_record.h"

namespace kw::archive {

class ArchiveRecords {
 public:
  // Loads the beacons the query selects, in order of first reception.
  static ArchiveRecords Load(Archive& archive, const BeaconQuery& query);

  std::int64_t Count() const { return static_cast<std::int64_t>(times_.size() / kTimeLength); }
  bool Empty() const { return Count() == 0; }

  // Record `number`, 1 to Count(), decoded from its frame.
  void Decode(std::int64_t number, TelemetryRecord& record) const;
  std::span<const std::uint8_t> Frame(std::int64_t number) const;
  std::string_view RxTime(std::int64_t number) const;

  // Channel `channel` of every record, in record order.
  std::span<const float> Column(int channel) const { return columns_[static_cast<std::size_t>(channel)]; }

 private:
  static constexpr std::size_t kFrameLength = 205;
  static constexpr std::size_t kTimeLength = 20;  // up to 19 bytes and the length

  std::vector<std::uint8_t> frames_;
  std::vector<char> times_;
  std::array<std::vector<float>, kChannelCount> columns_;
};

}  // namespace kw::archive
