#pragma once
// What a front end is told about a live session, and the words of its
// status line: the observer side of the receiver (receiver.h), whose calls
// all come from the receiving thread.

#include <cstdint>
#include <string>

#include "frame.h"

namespace kw::live {

struct SubmitStats;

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
  // The session's counts after each read from the source, and the
  // submission's (null when nothing is submitted), for a front end that
  // shows them as they grow.
  virtual void OnProgress(const LiveCounts& /*counts*/, const SubmitStats* /*submission*/) {}
  // The last call of a session a Receiver ran: its thread is about to end,
  // the recording is closed and the submission has stopped.
  virtual void OnStopped() {}
};

}  // namespace kw::live
