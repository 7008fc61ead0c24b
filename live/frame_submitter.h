#pragma once
// Sharing received frames with a telemetry server (submission_form.h says
// what is sent). Submitting never waits on the network: Submit() appends
// the frame to the queue file (submit_queue.h) and returns; a thread of its
// own sends the file's lines in order (http_post.h) and records in the file
// after every frame how far it got. Only an answer that condemns the frame
// itself (400, 413, 422) drops it, counted; on any other failure (no
// answer, a redirect, 401, 403, 404, 5xx) the frames wait, tried again
// after a pause that doubles from 1 s up to 5 minutes, and what the user
// can do about it is said once for each kind of answer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "problem.h"
#include "submission_form.h"

namespace kw::live {

struct SubmitStats {
  std::uint64_t Sent = 0;
  std::uint64_t Waiting = 0;   // in the queue file, not yet accepted
  std::uint64_t Rejected = 0;  // refused by the server for good (400, 413, 422)
  std::uint64_t Skipped = 0;   // damaged lines of the queue file, never sent
};

class FrameSubmitter {
 public:
  // Called from the sending thread (and from Start and Submit) whenever
  // something worth telling the user happens ("... could not be sent: ...,
  // trying again in 4 s").
  using Report = std::function<void(const std::string&)>;

  // Nothing is opened or sent before Start. A QueueFile left empty is
  // DefaultSubmitQueue().
  FrameSubmitter(SubmitConfig config, Report report);
  ~FrameSubmitter();  // stops at once; the queue file keeps what is left
  FrameSubmitter(const FrameSubmitter&) = delete;
  FrameSubmitter& operator=(const FrameSubmitter&) = delete;

  // Opens (and locks) the queue file, picks up what an earlier run left in
  // it and starts sending. A queue that cannot be opened is the Problem
  // returned, and nothing is submitted.
  Problem Start();
  // `ax25` is the frame after the KISS command byte.
  void Submit(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25);
  SubmitStats Stats() const;
  // Waits up to `timeout` until the queue is empty (tests, orderly ends).
  bool WaitUntilSent(std::chrono::milliseconds timeout) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kw::live
