#pragma once
// Everything the decoding side keeps for as long as the program runs: the
// records of the current open, every frame read and the reception time,
// which carries over from log to log and open to open. The frames only
// grow: each open adds its own after those of earlier opens. Each stored
// beacon's text line goes to the observer, which lists it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame.h"
#include "kiss_log_reader.h"
#include "raw_frame_store.h"
#include "record_store.h"
#include "telemetry_observer.h"

namespace kw {

class TelemetrySession {
 public:
  TelemetrySession();
  ~TelemetrySession();
  TelemetrySession(const TelemetrySession&) = delete;
  TelemetrySession& operator=(const TelemetrySession&) = delete;

  // Null detaches the observer. It must outlive its attachment.
  void SetObserver(TelemetryObserver* observer) { observer_ = observer; }

  // Starts a new open: no record is counted any more (slots keep their
  // contents).
  void StartOpen() { store_.Reset(); }
  // Starts a live session: like an open, but the store keeps the newest
  // records once full instead of the first.
  void StartLiveSession() {
    store_.Reset();
    store_.KeepNewest();
  }

  // Reads one log file into the store; records continue from RecordCount.
  ReadResult ReadLog(const std::filesystem::path& path);

  // Where frames from another source go to be stored like those of a log:
  // add it to that source's reader.
  FrameSink& Sink();

  const RecordStore& Store() const { return store_; }
  std::int32_t RecordCount() const { return store_.RecordCount(); }
  const RawFrameStore& Frames() const { return frames_; }
  const std::string& AddressLine() const { return addressLine_; }

 private:
  class Recorder;

  TelemetryObserver* observer_ = nullptr;
  RecordStore store_;
  RawFrameStore frames_;
  std::string textLine_;  // the last stored beacon's, for the observer
  std::string addressLine_;
  std::unique_ptr<Recorder> recorder_;
  KissLogReader reader_;
};

}  // namespace kw
