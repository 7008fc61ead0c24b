#pragma once
// The one way a front end runs live reception: it hands a LiveConfig to
// Start, watches what its LiveOutput is told (frames, state changes,
// trouble beside reception, the end), and calls Stop. The source, the
// reader, the recording and the submission run on the receiver's own
// thread; every LiveOutput call comes from there, and the front end carries
// them over to its own thread as it needs.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "frame_submitter.h"
#include "live_config.h"
#include "live_output.h"
#include "problem.h"
#include "stop_signal.h"

namespace kw::live {

// What a session did, once it has ended.
struct ReceiverSummary {
  std::string Source;
  LiveCounts Counts;
  std::filesystem::path RecordedInto;  // the file written last; empty when nothing was recorded
  // Why it ended, when it ended by failing (standard input could not be
  // read); Ok() for an end of input or a stop.
  Problem Failure;
};

class Receiver {
 public:
  explicit Receiver(LiveOutput& output);
  ~Receiver();  // stops and waits for the thread, which stops at once
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Ends a session still running, then checks `config`, opens the
  // submission queue and starts receiving. What stands in the way (a
  // wrong setting, a queue in use by another program) is returned, and
  // nothing starts.
  Problem Start(const LiveConfig& config);
  // Ends the session now; frames not yet submitted wait in the queue file
  // for the next one. Async-signal-safe. Before the first Start it ends
  // that session as soon as it begins (a signal that came first).
  void Stop() noexcept;
  // Ends the session as if its source had ended: the submission gets a
  // few seconds to send what is queued. Async-signal-safe.
  void Finish() noexcept;
  // Ends the pause before the next attempt to connect, if the link is in
  // one; otherwise the next pause is skipped. Async-signal-safe.
  void RetryNow() noexcept { retry_->Raise(); }
  // Waits until the session has ended (by itself, or after Stop or Finish)
  // and says what it did.
  ReceiverSummary Wait();
  // A session was started and not yet waited for.
  bool Running() const { return thread_.joinable(); }
  // The submission's counts as they stand, from any thread: the queue
  // drains while nothing is received. Nothing when the session submits
  // nothing or has ended.
  std::optional<SubmitStats> SubmissionNow() const;

 private:
  LiveOutput& output_;
  std::unique_ptr<StopSignal> stop_ = std::make_unique<StopSignal>();
  std::unique_ptr<StopSignal> retry_ = std::make_unique<StopSignal>();
  std::atomic<bool> hurry_{false};
  bool started_ = false;
  std::thread thread_;
  ReceiverSummary summary_;
  mutable std::mutex submitterMutex_;
  const FrameSubmitter* submitter_ = nullptr;  // the running session's, under submitterMutex_
};

}  // namespace kw::live
