#include "telemetry_session.h"

#include "beacon_decoder.h"

namespace kw {

// Keeps every frame's bytes and stores each beacon as the next record.
class TelemetrySession::Recorder final : public FrameSink {
 public:
  explicit Recorder(TelemetrySession& session) : session_(session) {}

  void OnFrameBytes(std::span<const std::uint8_t> raw) override { session_.frames_.AppendBytes(raw); }

  void OnFrame(const Frame& frame) override {
    session_.frames_.EndFrame();
    if (frame.Kind == FrameKind::Beacon) {
      Store(frame);
    }
  }

 private:
  void Store(const Frame& frame) {
    TelemetryRecord* record = session_.store_.Append();
    if (record == nullptr) {
      // No slot: the beacon is counted as left out and changes nothing the
      // window shows, so the address line keeps naming a stored beacon.
      return;
    }
    const FrameBuffer& cells = *frame.Cells;
    FormatAddressLine(cells, session_.addressLine_);
    record->RxTime.assign(frame.RxTime);
    record->BeaconText.assign(BeaconTextOf(cells));
    // Numbered in the session, not by slot: once live reception's store is
    // full every new record takes the last slot, but each line must still
    // name its own record.
    session_.textLine_ =
        BeaconTextLine(session_.store_.RecordCount() + session_.store_.RecordsDropped(), record->BeaconText);
    DecodeChannels(cells, record->Values);
    if (session_.observer_ != nullptr) {
      session_.observer_->BeaconStored({session_.store_.RecordCount(), session_.addressLine_, session_.textLine_});
    }
  }

  TelemetrySession& session_;
};

TelemetrySession::TelemetrySession() : recorder_(std::make_unique<Recorder>(*this)) { reader_.AddSink(*recorder_); }

TelemetrySession::~TelemetrySession() = default;

FrameSink& TelemetrySession::Sink() { return *recorder_; }

ReadResult TelemetrySession::ReadLog(const std::filesystem::path& path) { return reader_.ReadFile(path); }

}  // namespace kw
