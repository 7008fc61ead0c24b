#pragma once
// What the window shows records from: the open of logs, live reception or
// an archive's range. The window asks the source on view for its records,
// lets it fill the views that show more than one record (the beacon texts,
// the history chart) and exports what it holds, without knowing which of
// the three it is.

#include <cstdint>
#include <string>

#include "output_set.h"
#include "problem.h"
#include "telemetry_record.h"
#include "text_output.h"

class QCheckBox;
class QLabel;
class QListWidget;

namespace kw::ui {

class ArchiveChart;
class ArchiveTextList;
class HistoryChart;
class NewestLineFollower;

// The window's views a source fills. A log's open and live reception list
// their texts as the core announces them and chart every record; a range of
// an archive, a million records and more, has a list and a chart of its own
// that read the records where they are.
struct RecordViews {
  QListWidget* Texts = nullptr;
  NewestLineFollower* TextFollower = nullptr;
  ArchiveTextList* RangeTexts = nullptr;
  HistoryChart* Chart = nullptr;
  ArchiveChart* RangeChart = nullptr;
  QCheckBox* ChartCorner = nullptr;  // "B", standing on the corner of whichever chart is shown
  QLabel* Address = nullptr;
};

// What became of writing a source's records or frames into an output.
struct WriteOutcome {
  Problem Failure;   // the source could not be read: the output is dropped
  std::string Note;  // said after the output's own message
};

class RecordSource {
 public:
  virtual ~RecordSource() = default;

  virtual std::int32_t Count() const = 0;
  // Record `number`, 1 to Count(), valid until the next call.
  virtual const TelemetryRecord& Record(int number) const = 0;
  // What the files of the open are, for the exports' rules.
  virtual InputKind Inputs() const { return InputKind::Log; }

  // Puts the source's views in place of the others'; Detach before the
  // source goes, so that no view keeps reading it.
  virtual void Attach(RecordViews& views) = 0;
  virtual void Detach(RecordViews& /*views*/) {}
  // The record that line `row` of views.Texts lists, 1 to Count(); 0 for a
  // line of an earlier open or of a source that lists elsewhere.
  virtual int RecordOfLine(int /*row*/) const { return 0; }
  // Records may have left the source to make room for newer ones; their
  // lines leave the list with them.
  virtual void RecordsLeft(RecordViews& /*views*/) {}
  // Record `number` has come on view.
  virtual void ShowRecord(RecordViews& /*views*/, int /*number*/) const {}
  // The history of `channel` over every record, as bars or as a line.
  virtual void ShowChart(RecordViews& views, int channel, bool bars) const = 0;

  // The table of every record (its header written), and the dump of every
  // frame the records came from.
  virtual WriteOutcome WriteTable(TextOutput& out, char decimalSeparator) const = 0;
  virtual WriteOutcome WriteDump(TextOutput& out) const = 0;
};

}  // namespace kw::ui
