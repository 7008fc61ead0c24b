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
// port-0 frame is dated, recorded, queued for submission and handed to the
// front end.
//
// Dating: the receiver's UTC clock (the time a frame's last byte arrived)
// dates a frame unless the source sent a time-stamp frame of its own that
// still holds. A source's stamp holds, as in a log, for the frames of the
// same connection that follow it, until the next stamp, the end of the
// connection or kSourceTimeHolds after it arrived, whichever comes first; so
// one stray stamp (or one found in line noise) cannot re-date the rest of a
// session, while a station replaying its log, stamp before frame, keeps its
// own times. A stamp that is no plausible time (empty, not a date, outside
// 2000-2099) never takes over from the receiver's clock, and ends the hold
// of the stamp before it.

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
// Long enough for a station that stamps each of its frames, however seldom
// it hears one; short enough that a source whose stamps stopped is dated by
// the receiver again within a minute.
inline constexpr std::chrono::seconds kSourceTimeHolds{60};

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
  // The source's time for a frame arriving now, or empty when the
  // receiver's clock dates it.
  std::string_view SourceTime() const;

  LiveOutput& output_;
  DailyRecorder* recorder_;
  FrameSubmitter* submitter_;
  KissLogReader reader_;
  LiveCounts counts_;
  std::chrono::system_clock::time_point arrival_{};
  std::string arrivalText_;
  bool streamEnding_ = false;
  // The source's last plausible stamp on this connection (empty: none) and
  // when it arrived.
  std::string sourceTime_;
  std::chrono::system_clock::time_point sourceTimeArrival_{};
  std::string recordingError_;
};

}  // namespace kw::live
