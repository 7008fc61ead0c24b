#include "frame_router.h"

#include <algorithm>

#include "kiss.h"
#include "rx_time.h"

namespace kw {

void FrameRouter::FrameBytes(std::span<const std::uint8_t> raw) {
  for (FrameSink* sink : sinks_) {
    sink->OnFrameBytes(raw);
  }
}

FrameKind FrameRouter::Classify(const Frame& frame) const {
  if (frame.Length == 0) {
    return FrameKind::Empty;
  }
  if (frame.Length > options_.MaxFrameLength) {
    return FrameKind::TooLong;
  }
  const std::uint8_t command = frame.Command();
  if (command == kiss::CMD_TIMESTAMP) {
    return FrameKind::Timestamp;
  }
  if (frame.Length == kiss::BEACON_LENGTH && (!options_.BeaconCommand || command == *options_.BeaconCommand)) {
    return FrameKind::Beacon;
  }
  return FrameKind::Other;
}

void FrameRouter::Route(Frame& frame) {
  frame.Kind = Classify(frame);
  ++stats_.Frames;
  switch (frame.Kind) {
    case FrameKind::Timestamp: {
      ++stats_.TimestampFrames;
      // Other stations' software stamps frames with a binary count of
      // milliseconds; a stamp of that length with a plausible time is one.
      if (auto binary = BinaryTimeStamp(frame.Data())) {
        rxTime_ = std::move(*binary);
        break;
      }
      // Only the frame's own bytes: a short time-stamp frame must not pick
      // up what an earlier frame left in the buffer.
      const auto own = static_cast<std::size_t>(std::min<std::uint64_t>(frame.Length - 1, kiss::RX_TIME_LENGTH));
      rxTime_.assign(reinterpret_cast<const char*>(frame.Cells->Data()) + 1, own);
      break;
    }
    case FrameKind::Beacon:
      ++stats_.Beacons;
      break;
    case FrameKind::TooLong:
      ++stats_.FramesTooLong;
      break;
    case FrameKind::Empty:
    case FrameKind::Other:
      break;
  }
  frame.RxTime = rxTime_;
  for (FrameSink* sink : sinks_) {
    sink->OnFrame(frame);
  }
}

}  // namespace kw
