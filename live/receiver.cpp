/*
 * Runs one live session at a time on its own thread. Start checks the config, starts the submitter
 * if one is set and builds the source, then moves them into the thread. The thread runs the link
 * through a LiveFeed, gives the submission queue a short time to empty, stores the summary and
 * calls OnStopped. Stop raises the stop signal and cuts that wait short, and Wait joins the thread
 * and returns the summary. SubmissionNow reads the submitter under a mutex that the thread also
 * takes before dropping it.
 */
#include "receiver.h"

#include <chrono>
#include <optional>

#include "daily_recorder.h"
#include "frame_submitter.h"
#include "live_feed.h"
#include "live_link.h"

namespace kw::live {
namespace {

// How long the end of a session waits for the submission queue to empty,
// unless the user stopped it; what is left waits in the queue file.
constexpr std::chrono::seconds kSubmitGrace{5};
constexpr std::chrono::milliseconds kGraceStep{100};

}  // namespace

Receiver::Receiver(LiveOutput& output) : output_(output) {}

Receiver::~Receiver() {
  Stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

Problem Receiver::Start(const LiveConfig& config) {
  // A running session is stopped and joined first, so two threads never share stop_, output_ or
  // summary_.
  if (thread_.joinable()) {
    Stop();
    Wait();
  }
  if (Problem problem = Check(config); !problem.Ok()) {
    return problem;
  }
  std::unique_ptr<FrameSubmitter> submitter;
  if (config.Submission) {
    LiveOutput& output = output_;
    submitter = std::make_unique<FrameSubmitter>(
        *config.Submission, [&output](const std::string& text) { output.OnProblem("submission: " + text); });
    if (Problem problem = submitter->Start(); !problem.Ok()) {
      return problem;
    }
  }
  std::unique_ptr<ByteSource> source = MakeSource(config.Source);
  // A session that already ran left stop_ raised and hurry_ set, so the next one gets a fresh
  // signal and its full grace.
  if (started_) {
    stop_ = std::make_unique<StopSignal>();
    hurry_.store(false);
  }
  started_ = true;
  // A retry raised before or between sessions is cleared.
  retry_->Take();
  {
    const std::lock_guard lock(submitterMutex_);
    submitter_ = submitter.get();
  }
  summary_ = {};
  thread_ = std::thread([this, folder = config.RecordFolder, timing = config.Timing, source = std::move(source),
                         submitter = std::move(submitter)]() mutable {
    {
      std::optional<DailyRecorder> recorder;
      if (folder) {
        recorder.emplace(*folder);
      }
      LiveFeed feed(output_, recorder ? &*recorder : nullptr, submitter.get());
      Problem failure = RunLink(*source, feed, *stop_, timing, retry_.get());
      if (submitter) {
        const auto deadline = std::chrono::steady_clock::now() + kSubmitGrace;
        // Ends when Stop set hurry_, after 5 s, or when WaitUntilSent reports the queue empty;
        // each pass waits at most 100 ms, so Stop is heeded within about that long.
        while (!hurry_.load() && std::chrono::steady_clock::now() < deadline && !submitter->WaitUntilSent(kGraceStep)) {
        }
        {
          // Cleared under the lock before the reset, so SubmissionNow never reads a destroyed
          // submitter.
          const std::lock_guard lock(submitterMutex_);
          submitter_ = nullptr;
        }
        submitter.reset();  // ends its thread; unsent frames stay in the queue file
      }
      summary_ = {source->Name(), feed.Counts(), recorder ? recorder->CurrentFile() : std::filesystem::path(),
                  std::move(failure)};
    }
    // Called after the inner block, so the recorder and feed are already destroyed.
    output_.OnStopped();
  });
  return {};
}

std::optional<SubmitStats> Receiver::SubmissionNow() const {
  const std::lock_guard lock(submitterMutex_);
  if (submitter_ == nullptr) {
    return std::nullopt;
  }
  return submitter_->Stats();
}

void Receiver::Stop() noexcept {
  hurry_.store(true);
  Finish();
}

void Receiver::Finish() noexcept { stop_->Raise(); }

ReceiverSummary Receiver::Wait() {
  if (thread_.joinable()) {
    thread_.join();
  }
  return summary_;
}

}  // namespace kw::live
