#pragma once
// What becomes of the bytes a live source delivers: they go through the same
// KISS reader as a log file (framer, un-escaping, classification), with two
// rules of their own:
//
//  - only data frames of port 0 (command byte 0x00) are telemetry; frames
//    for another port or of another command are counted and skipped;
//  - a frame longer than 64 KiB is dropped and counted, so a faulty link
//    cannot make the reader hold more.
//
// A frame cut by a lost connection is dropped, never half-decoded. Every
// port-0 frame is dated (by the source's own time-stamp frames when it sends
// them, as in a log, otherwise by the UTC time its last byte arrived),
// recorded, queued for submission and handed to the front end.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "daily_recorder.h"
#include "frame.h"
#include "frame_submitter.h"
#include "kiss_log_reader.h"
#include "live_link.h"
#include "live_output.h"

namespace kw::live {

inline constexpr std::uint64_t kMaxLiveFrameLength = 64 * 1024;
inline constexpr std::uint8_t kDataFramePort0 = 0x00;

class LiveFeed final : public LinkEvents, private FrameSink {
 public:
  // `recorder` and `submitter` may be null.
  LiveFeed(LiveOutput& output, DailyRecorder* recorder, FrameSubmitter* submitter);

  void Connected(std::string_view source) override;
  void Received(std::span<const std::uint8_t> bytes, std::chrono::system_clock::time_point arrival) override;
  void ConnectionLost(std::string_view source, std::string_view reason, int retrySeconds) override;
  void CouldNotConnect(std::string_view source, std::string_view reason, int retrySeconds) override;

  const LiveCounts& Counts() const { return counts_; }

 private:
  void OnFrame(const Frame& frame) override;
  void EndStream();

  LiveOutput& output_;
  DailyRecorder* recorder_;
  FrameSubmitter* submitter_;
  KissLogReader reader_;
  LiveCounts counts_;
  std::chrono::system_clock::time_point arrival_{};
  std::string arrivalText_;
  bool streamEnding_ = false;
  bool sourceDates_ = false;  // the source sent a time-stamp frame of its own
  std::string recordingError_;
};

}  // namespace kw::live
