#include "telemetry_session.h"

#include "beacon_decoder.h"
#include "channel_table.h"

namespace kw {

void BeaconDecoder::OnBeacon(const FrameBuffer& frame, std::string_view rxTime) {
  TelemetryRecord* record = store_.Append();
  if (record == nullptr) {
    // No slot: the beacon is counted as left out and changes nothing the
    // window shows, so the address line keeps naming a stored beacon.
    return;
  }
  FormatAddressLine(frame, addressLine_);
  observer_->AddressLineChanged(addressLine_);

  record->RxTime.assign(rxTime);
  record->BeaconText.assign(BeaconTextOf(frame));
  beaconTextList_.push_back(BeaconTextLine(store_.RecordCount(), record->BeaconText));
  observer_->BeaconTextAppended(beaconTextList_.back());
  DecodeChannels(frame, record->Values);
}

TelemetrySession::TelemetrySession() : decoder_(store_, beaconTextList_, addressLine_, observer_) {}

void TelemetrySession::ResetChannels() {
  store_.Reset();
  for (const ChannelInfo& channel : kChannelTable) {
    observer_->ChannelCaption(channel.index, channel.caption);
  }
  for (const ChannelInfo& channel : kChannelTable) {
    if (!channel.unit.empty()) {
      observer_->ChannelUnit(channel.index, channel.unit);
    }
  }
}

ReadResult TelemetrySession::ReadLog(const std::filesystem::path& path) {
  KissLogReader reader(input_, decoder_, &hexFrames_, observer_);
  return reader.ReadFile(path);
}

}  // namespace kw
