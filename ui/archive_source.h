#pragma once
// The beacons of an archive's range: any number of records, read where the
// range keeps them, each decoded when it comes on view. The HEX export reads
// the frames that are not beacons from the archive (`location`, `query`)
// when it writes.

#include <cstdint>
#include <vector>

#include "archive_location.h"
#include "archive_records.h"
#include "record_source.h"

namespace kw::ui {

class ArchiveSource final : public RecordSource {
 public:
  ArchiveSource(archive::ArchiveRecords records, archive::ArchiveLocation location, archive::BeaconQuery query);

  const archive::ArchiveRecords& Records() const { return records_; }

  // The range's records up to the largest count a record number can hold.
  std::int32_t Count() const override;
  // An empty record outside 1 to Count().
  const TelemetryRecord& Record(int number) const override;
  InputKind Inputs() const override { return InputKind::Archive; }

  void Attach(RecordViews& views) override;
  void Detach(RecordViews& views) override;
  // The address line and the text list follow the record on view.
  void ShowRecord(RecordViews& views, int number) const override;
  void ShowChart(RecordViews& views, int channel, bool bars) const override;

  // Streamed from the frames: a range of any length, the same bytes as
  // kittiwake-archive export.
  WriteOutcome WriteTable(TextOutput& out, char decimalSeparator) const override;
  WriteOutcome WriteDump(TextOutput& out) const override;

 private:
  archive::ArchiveRecords records_;
  archive::ArchiveLocation location_;
  archive::BeaconQuery query_;
  // Each record's reception time in seconds after 1970, for the chart.
  std::vector<std::int64_t> seconds_;
  mutable TelemetryRecord decoded_;
  mutable std::int64_t decodedNumber_ = 0;
};

}  // namespace kw::ui
