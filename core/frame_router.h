#pragma once
// The part of reading that every input format shares: a frame, once a
// format's reader has cut it out and un-escaped it, is dated, classified,
// counted and handed to every sink. A KISS log and a live KISS stream feed
// it through KissLogReader; another station's format would feed it the same
// way, so that all of them give the same frames and beacons.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"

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

  // Sinks are called in the order they were added; each must outlive the router.
  void AddSink(FrameSink& sink) { sinks_.push_back(&sink); }

  // A piece of the frame being read, as it stands in the source.
  void FrameBytes(std::span<const std::uint8_t> raw);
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
  // Carries over from frame to frame, file to file and open to open.
  std::string rxTime_;
  ReadStats stats_;
};

}  // namespace kw
