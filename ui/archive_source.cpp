#include "archive_source.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <algorithm>
#include <climits>

#include "archive.h"
#include "archive_chart.h"
#include "archive_error.h"
#include "archive_hex.h"
#include "archive_text_list.h"
#include "beacon_decoder.h"
#include "csv_writer.h"
#include "frame_buffer.h"
#include "hex_writer.h"
#include "history_chart.h"
#include "newest_line_follower.h"
#include "program_state.h"

namespace kw::ui {

ArchiveSource::ArchiveSource(archive::ArchiveRecords records, archive::ArchiveLocation location,
                             archive::BeaconQuery query)
    : records_(std::move(records)), location_(std::move(location)), query_(std::move(query)) {}

std::int32_t ArchiveSource::Count() const {
  return static_cast<std::int32_t>(std::min<std::int64_t>(records_.Count(), INT32_MAX));
}

const TelemetryRecord& ArchiveSource::Record(int number) const {
  if (number < 1 || number > records_.Count()) {
    decoded_ = {};
    decodedNumber_ = 0;
  } else if (decodedNumber_ != number) {
    records_.Decode(number, decoded_);
    decodedNumber_ = number;
  }
  return decoded_;
}

void ArchiveSource::Attach(RecordViews& views) {
  views.TextFollower->SetActive(false);
  views.RangeTexts->SetRecords(&records_);
  views.Texts->hide();
  views.RangeTexts->show();
  views.Chart->hide();
  views.RangeChart->show();
  views.ChartCorner->raise();
  // The address line of the last beacon a log's open read is not this range's.
  views.Address->clear();
}

void ArchiveSource::Detach(RecordViews& views) { views.RangeTexts->SetRecords(nullptr); }

void ArchiveSource::ShowRecord(RecordViews& views, int number) const {
  FrameBuffer frame;
  const auto bytes = records_.Frame(number);
  std::copy(bytes.begin(), bytes.end(), frame.MutableData());
  std::string address;
  FormatAddressLine(frame, address);
  views.Address->setText(FromBytes(address));
  views.RangeTexts->Follow(number);
}

void ArchiveSource::ShowChart(RecordViews& views, int channel, bool bars) const {
  views.RangeChart->Show(bars, records_.Column(channel),
                         [this](std::int64_t record) { return records_.RxTime(record); });
}

WriteOutcome ArchiveSource::WriteTable(TextOutput& out, char decimalSeparator) const {
  CsvWriter writer(out, decimalSeparator);
  writer.WriteHeader(TableCaptions());
  TelemetryRecord record;
  for (std::int64_t k = 1; k <= records_.Count() && !out.Failed(); ++k) {
    records_.Decode(k, record);
    writer.WriteRecord(record.RxTime, record.Values);
  }
  return {};
}

// Every frame of the range, as kittiwake-archive export --hex writes it: the
// range holds the beacons only, so the dump is read from the archive as it
// stands now.
WriteOutcome ArchiveSource::WriteDump(TextOutput& out) const {
  HexDumpWriter writer(out);
  try {
    auto source = archive::Archive::Open(location_, archive::Archive::Access::Read);
    return {{}, archive::CutFramesNote(archive::WriteHexDump(*source, query_, writer).Cut)};
  } catch (const archive::ArchiveError& error) {
    return {error.Cause(), {}};
  }
}

}  // namespace kw::ui
