/*
 * Serves the records and frames of a TelemetrySession to the record view. Count and Record read
 * the session's store. Attach switches the shared views to the list and the chart used for log
 * records. List rows and chart rows map to store numbers through firstLine_. The two writers
 * export the store's records as a table and the session's frames as a hex dump.
 */
#include "log_source.h"

#include <QCheckBox>
#include <QList>
#include <QListWidget>
#include <QStringList>

#include "archive_chart.h"
#include "archive_text_list.h"
#include "csv_writer.h"
#include "hex_writer.h"
#include "history_chart.h"
#include "newest_line_follower.h"
#include "program_state.h"
#include "telemetry_session.h"
#include "value_format.h"

namespace kw::ui {

std::int32_t LogSource::Count() const { return session_.RecordCount(); }

const TelemetryRecord& LogSource::Record(int number) const { return session_.Store().Slot(number); }

void LogSource::Attach(RecordViews& views) {
  // Attached before the open (or the session) adds its first line.
  firstLine_ = views.Texts->count();
  views.RangeTexts->hide();
  views.Texts->show();
  // An open puts its first text on view, not the newest.
  views.TextFollower->SetActive(false);
  views.RangeChart->hide();
  views.Chart->show();
  views.Chart->ResetZoom();  // the rows of another open
  views.ChartCorner->raise();
}

void LogSource::ShowRecord(RecordViews& views, int number) const { views.Chart->SetCursorRow(number); }

int LogSource::RecordOfLine(int row) const {
  // Row firstLine_ holds record 1. With firstLine_ 40, row 42 gives record 3. Rows above this
  // source's lines, or past its count, give 0.
  const int number = row - firstLine_ + 1;
  return number >= 1 && number <= Count() ? number : 0;
}

void LogSource::ShowChart(RecordViews& views, int channel, bool bars) const {
  const int rows = Count();
  QList<double> values;
  QStringList labels;
  values.reserve(rows);
  labels.reserve(rows);
  // Records are numbered from 1, so chart index k-1 holds record k.
  for (int k = 1; k <= rows; ++k) {
    const TelemetryRecord& record = Record(k);
    values << AsDouble(record.Values[static_cast<std::size_t>(channel)]);
    // Characters 12 to 19 of "YYYY-MM-DD hh:mm:ss": the time of day.
    labels << FromBytes(record.RxTime).mid(11, 8);
  }
  views.Chart->Show(bars, values, labels);
}

WriteOutcome LogSource::WriteTable(TextOutput& out, char decimalSeparator) const {
  CsvWriter writer(out, decimalSeparator);
  writer.WriteHeader(TableCaptions());
  for (const TelemetryRecord& record : session_.Store().Records()) {
    writer.WriteRecord(record.RxTime, record.Values);
  }
  return {};
}

WriteOutcome LogSource::WriteDump(TextOutput& out) const {
  HexDumpWriter(out).WriteFrames(session_.Frames());
  return {};
}

}  // namespace kw::ui
