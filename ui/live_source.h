#pragma once
// The records of live reception: those of a log's open, the newest 1000 of
// them, with the beacon texts following the newest line as it comes. The
// session's lines are the store's records: the oldest leave together.

#include "log_source.h"

namespace kw::ui {

class LiveSource final : public LogSource {
 public:
  using LogSource::LogSource;

  void Attach(RecordViews& views) override;
  void RecordsLeft(RecordViews& views) override;
};

}  // namespace kw::ui
