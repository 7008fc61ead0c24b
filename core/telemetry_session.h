#pragma once
// Everything the decoding side keeps for as long as the program runs, and the
// few operations the window calls on it. Lists only grow: each open adds its
// hex lines and beacon text lines after those of earlier opens.

#include <filesystem>
#include <string>
#include <vector>

#include "hex_frame_list.h"
#include "kiss_log_reader.h"
#include "record_store.h"
#include "telemetry_observer.h"

namespace kw {

// Stores each beacon as the next record, publishes its address line and its
// line of the beacon text list.
class BeaconDecoder final : public BeaconSink {
 public:
  BeaconDecoder(RecordStore& store, std::vector<std::string>& beaconTextList, std::string& addressLine,
                TelemetryObserver*& observer)
      : store_(store), beaconTextList_(beaconTextList), addressLine_(addressLine), observer_(observer) {}

  void OnBeacon(const FrameBuffer& frame, std::string_view rxTime) override;

 private:
  RecordStore& store_;
  std::vector<std::string>& beaconTextList_;
  std::string& addressLine_;
  TelemetryObserver*& observer_;
};

class TelemetrySession {
 public:
  TelemetrySession();
  TelemetrySession(const TelemetrySession&) = delete;
  TelemetrySession& operator=(const TelemetrySession&) = delete;

  // Null detaches the observer. It must outlive its attachment.
  void SetObserver(TelemetryObserver* observer) { observer_ = observer != nullptr ? observer : &silent_; }

  // Starts a new open: no record is counted any more (slots keep their
  // contents), and the captions and units are published again.
  void ResetChannels();

  // Reads one log file into the store; records continue from RecordCount.
  ReadResult ReadLog(const std::filesystem::path& path);

  const RecordStore& Store() const { return store_; }
  std::int32_t RecordCount() const { return store_.RecordCount(); }
  const HexFrameList& HexFrames() const { return hexFrames_; }
  const std::vector<std::string>& BeaconTextList() const { return beaconTextList_; }
  const std::string& AddressLine() const { return addressLine_; }
  const FrameInput& Input() const { return input_; }

 private:
  TelemetryObserver silent_;
  TelemetryObserver* observer_ = &silent_;
  FrameInput input_;
  RecordStore store_;
  HexFrameList hexFrames_;
  std::vector<std::string> beaconTextList_;
  std::string addressLine_;
  BeaconDecoder decoder_;
};

}  // namespace kw
