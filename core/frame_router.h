#pragma once
// The part of reading that every input format shares: a frame, once a
// format's reader has cut it out and un-escaped it, is dated, classified,
// counted and handed to every sink. A KISS log and a live KISS stream feed
// it through KissLogReader; another station's format would feed it the same
// way, so that all of them give the same frames and beacons.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "frame.h"
#include "kiss.h"
#include "rx_time.h"

namespace kw {

struct ReaderOptions {
  // Frames longer than this after un-escaping are handed on as TooLong:
  // never a time stamp or a beacon. Log files have no limit; live sources
  // bound what a faulty link can make them hold.
  std::uint64_t MaxFrameLength = UINT64_MAX;
  // When set, only frames with this command byte are beacons (a live TNC
  // sends data frames of port 0 as 0x00; other commands are not telemetry).
  // Log files take every command byte but the time stamp's.
  std::optional<std::uint8_t> BeaconCommand;
};

struct ReadStats {
  std::uint64_t Bytes = 0;
  std::uint64_t Frames = 0;  // every frame, time-stamp and empty ones included
  std::uint64_t Beacons = 0;
  std::uint64_t TimestampFrames = 0;
  std::uint64_t BytesSkipped = 0;
  std::uint64_t FramesTooLong = 0;
  std::uint64_t BadLines = 0;  // lines of a frame export that hold no frame
};

class FrameRouter {
 public:
  explicit FrameRouter(ReaderOptions options = {}) : options_(options) {}

  // Sinks are called in the order they were added; each must outlive the
  // router. Raw pieces go only to sinks that take them: a sink whose type
  // declares OnFrameBytes, or any sink known only as a FrameSink. Most sinks
  // need whole frames only, and a call per piece costs them a few per cent.
  template <typename Sink>
  requires std::is_convertible_v<Sink*, FrameSink*>
  void AddSink(Sink& sink) {
    using Inherited = void (FrameSink::*)(std::span<const std::uint8_t>);
    if constexpr (requires { &Sink::OnFrameBytes; }) {
      AddSink(static_cast<FrameSink&>(sink), !std::is_same_v<decltype(&Sink::OnFrameBytes), Inherited>);
    } else {
      AddSink(static_cast<FrameSink&>(sink), true);  // declared but not public: assume it takes them
    }
  }
  // A sink whose type is not known here (or that derives privately): it
  // gets the pieces.
  void AddSink(FrameSink& sink, bool takesPieces = true) {
    sinks_.push_back(&sink);
    if (takesPieces) {
      pieceSinks_.push_back(&sink);
    }
  }

  // A piece of the frame being read, as it stands in the source.
  void FrameBytes(std::span<const std::uint8_t> raw) {
    for (FrameSink* sink : pieceSinks_) {
      sink->OnFrameBytes(raw);
    }
  }
  // A finished frame; Kind and RxTime are set here.
  void Route(Frame& frame);
  // For formats that date frames by other means than time-stamp frames.
  void SetRxTime(std::string_view text) { rxTime_.assign(text); }

  std::string_view RxTime() const { return rxTime_; }
  ReadStats& Stats() { return stats_; }
  const ReadStats& Stats() const { return stats_; }

 private:
  FrameKind Classify(const Frame& frame) const;

  ReaderOptions options_;
  std::vector<FrameSink*> sinks_;
  std::vector<FrameSink*> pieceSinks_;
  // Carries over from frame to frame, file to file and open to open.
  std::string rxTime_;
  ReadStats stats_;
};

// Defined here so that a reader's per-frame step can take them in.

inline FrameKind FrameRouter::Classify(const Frame& frame) const {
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

inline void FrameRouter::Route(Frame& frame) {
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
      const auto own = static_cast<std::size_t>(std::min<std::uint64_t>(frame.Length - 1, kRxTimeLength));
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
