#include "archive_source.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <algorithm>
#include <climits>
#include <string_view>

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

namespace {

// Seconds after 1970 of "YYYY-MM-DD hh:mm:ss" (UTC), or -1 for any other
// text. Read by hand: a million of them must not hold up the open.
std::int64_t SecondsOf(std::string_view text) {
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return -1;
  }
  bool ok = true;
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      const char c = text[i];
      ok = ok && c >= '0' && c <= '9';
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  if (!ok || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return -1;
  }
  // Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
  // days_from_civil).
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

ArchiveSource::ArchiveSource(archive::ArchiveRecords records, archive::ArchiveLocation location,
                             archive::BeaconQuery query)
    : records_(std::move(records)), location_(std::move(location)), query_(std::move(query)) {
  // The chart draws against time and looks records up by it, so the times
  // never decrease: a record whose time cannot be read, or that lies before
  // the one listed ahead of it, stands at that one's time.
  const std::int64_t count = records_.Count();
  seconds_.resize(static_cast<std::size_t>(count));
  std::int64_t previous = -1;
  for (std::int64_t k = 1; k <= count; ++k) {
    const std::int64_t seconds = SecondsOf(records_.RxTime(k));
    previous = previous < 0 ? seconds : std::max(previous, seconds);
    seconds_[static_cast<std::size_t>(k - 1)] = previous;
  }
  // Leading records without a readable time take the first readable one.
  const auto firstRead = std::find_if(seconds_.begin(), seconds_.end(), [](std::int64_t s) { return s >= 0; });
  std::fill(seconds_.begin(), firstRead, firstRead != seconds_.end() ? *firstRead : 0);
}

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

void ArchiveSource::Detach(RecordViews& views) {
  views.RangeTexts->SetRecords(nullptr);
  // The chart reads the columns where they are: none once they go.
  views.RangeChart->Show(true, {}, {}, {});
}

void ArchiveSource::ShowRecord(RecordViews& views, int number) const {
  FrameBuffer frame;
  const auto bytes = records_.Frame(number);
  std::copy(bytes.begin(), bytes.end(), frame.MutableData());
  std::string address;
  FormatAddressLine(frame, address);
  views.Address->setText(FromBytes(address));
  views.RangeTexts->Follow(number);
  views.RangeChart->SetCursorRecord(number);
}

void ArchiveSource::ShowChart(RecordViews& views, int channel, bool bars) const {
  views.RangeChart->Show(bars, records_.Column(channel), seconds_,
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
