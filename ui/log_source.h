#pragma once
// The records of the last open of logs, as the session stores them: at most
// 1000, every one charted, the texts listed as the core announces them. The
// list keeps the lines of earlier opens above this one's.

#include "record_source.h"

namespace kw {
class TelemetrySession;
}

namespace kw::ui {

class LogSource : public RecordSource {
 public:
  explicit LogSource(const TelemetrySession& session) : session_(session) {}

  std::int32_t Count() const override;
  // Slot `number` of the store, 0 to 1000.
  const TelemetryRecord& Record(int number) const override;

  void Attach(RecordViews& views) override;
  int RecordOfLine(int row) const override;
  // The chart's cursor follows the record on view.
  void ShowRecord(RecordViews& views, int number) const override;
  void ShowChart(RecordViews& views, int channel, bool bars) const override;

  WriteOutcome WriteTable(TextOutput& out, char decimalSeparator) const override;
  WriteOutcome WriteDump(TextOutput& out) const override;

 private:
  const TelemetrySession& session_;

 protected:
  // The row of the list where this source's first line stands.
  int firstLine_ = 0;
};

}  // namespace kw::ui
