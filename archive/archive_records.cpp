/*
 * Builds an in-memory copy of the beacons a query selects. Load counts them first to reserve
 * storage, then appends each beacon's frame, a fixed-width time entry and one float per channel.
 * Frame, RxTime and Decode find a record by multiplying its number less one by those fixed widths,
 * so all three need a number from 1 to Count().
 */
#include "archive_records.h"

#include <algorithm>
#include <cstring>

#include "beacon_decoder.h"

namespace kw::archive {

ArchiveRecords ArchiveRecords::Load(Archive& archive, const BeaconQuery& query) {
  ArchiveRecords records;
  // A negative count is taken as zero, so the cast to size_t cannot wrap into a huge reservation.
  const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(archive.CountBeacons(query), 0));
  records.frames_.reserve(expected * kFrameLength);
  records.times_.reserve(expected * kTimeLength);
  for (auto& column : records.columns_) {
    column.reserve(expected);
  }
  FrameBuffer buffer;
  ChannelValues values{};
  archive.ForEachBeacon(query, [&](const ArchivedBeacon& beacon) {
    if (beacon.Frame.size() != kFrameLength) {
      return;  // not a beacon; the archive never stores one
    }
    records.frames_.insert(records.frames_.end(), beacon.Frame.begin(), beacon.Frame.end());
    // Times are what the station wrote: at most 19 bytes.
    const std::size_t length = std::min<std::size_t>(beacon.RxTime.size(), kTimeLength - 1);
    // Each time entry is a length byte, then up to 19 bytes, padded with zeros to 20. A 25-byte
    // time keeps its first 19 bytes and stores 19 as its length.
    records.times_.push_back(static_cast<char>(length));
    records.times_.insert(records.times_.end(), beacon.RxTime.begin(),
                          beacon.RxTime.begin() + static_cast<std::ptrdiff_t>(length));
    records.times_.resize(records.times_.size() + (kTimeLength - 1 - length));
    // The frame is copied into a FrameBuffer because that is what DecodeChannels reads; one buffer
    // serves every beacon.
    std::memcpy(buffer.MutableData(), beacon.Frame.data(), kFrameLength);
    DecodeChannels(buffer, values);
    for (std::size_t k = 0; k < values.size(); ++k) {
      records.columns_[k].push_back(static_cast<float>(AsDouble(values[k])));
    }
  });
  return records;
}

std::span<const std::uint8_t> ArchiveRecords::Frame(std::int64_t number) const {
  const auto at = static_cast<std::size_t>(number - 1) * kFrameLength;
  return {frames_.data() + at, kFrameLength};
}

std::string_view ArchiveRecords::RxTime(std::int64_t number) const {
  const char* entry = times_.data() + static_cast<std::size_t>(number - 1) * kTimeLength;
  // The length byte is read as unsigned char, so it converts to its stored value from 0 to 19.
  return {entry + 1, static_cast<std::size_t>(static_cast<unsigned char>(entry[0]))};
}

void ArchiveRecords::Decode(std::int64_t number, TelemetryRecord& record) const {
  FrameBuffer buffer;
  const auto frame = Frame(number);
  // Decoding again from the stored frame is what lets a record keep only its bytes and its chart
  // floats.
  std::memcpy(buffer.MutableData(), frame.data(), frame.size());
  DecodeChannels(buffer, record.Values);
  record.RxTime.assign(RxTime(number));
  record.BeaconText.assign(BeaconTextOf(buffer));
}

}  // namespace kw::archive
