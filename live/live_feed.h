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

namespace kw::live {

inline constexpr std::uint64_t kMaxLiveFrameLength = 64 * 1024;
inline constexpr std::uint8_t kDataFramePort0 = 0x00;

struct LiveCounts {
  std::uint64_t Bytes = 0;
  std::uint64_t Frames = 0;  // port-0 data frames handed on, beacons included
  std::uint64_t Beacons = 0;
  std::uint64_t TimestampFrames = 0;  // from the source itself
  std::uint64_t Skipped = 0;          // other ports and commands
  std::uint64_t TooLong = 0;
  std::uint64_t CutByLoss = 0;
  std::uint64_t BytesSkipped = 0;  // ahead of a connection's first FEND
};

struct LinkState {
  enum class Kind : std::uint8_t { Connecting, Receiving, Lost, CouldNotConnect, Ended };
  Kind What = Kind::Connecting;
  std::string Source;
  std::string Reason;
  int RetrySeconds = 0;
};

// The status line's words: "receiving from 127.0.0.1:8001: 17 beacons",
// "connection lost, trying again in 4 s", "could not connect to
// 127.0.0.1:8001: Connection refused; trying again in 2 s".
std::string StatusText(const LinkState& state, std::uint64_t beacons);

// What a front end does with the results. All calls come from the thread
// that runs the link.
class LiveOutput {
 public:
  virtual ~LiveOutput() = default;
  // A port-0 data frame (a beacon or another frame), with its reception time
  // in `frame.RxTime`.
  virtual void OnFrame(const Frame& frame) = 0;
  virtual void OnState(const LinkState& state) = 0;
  // Trouble beside reception (the recording, the submission), worded for
  // the user; reception goes on.
  virtual void OnProblem(const std::string& text) = 0;
  // The last call of a session a Receiver ran: its thread is about to end,
  // the recording is closed and the submission has stopped.
  virtual void OnStopped() {}
};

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
