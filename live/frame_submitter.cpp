/*
 * Sends received frames to the server from a thread of its own, while Submit only appends a line
 * to the queue file and wakes that thread. Impl keeps the queue, the counters and the stop flag
 * under one mutex. Start reads the token and opens the queue before the worker starts, and the
 * destructor raises the stop flag, wakes the worker and joins it. Run takes the oldest line, skips
 * a damaged one and posts the rest with the lock released. Each answer either consumes the line or
 * leaves it for another try after a doubling pause, and drained_ wakes WaitUntilSent whenever the
 * queue empties.
 */
#include "frame_submitter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "http_post.h"
#include "problem_reason.h"
#include "submit_queue.h"

namespace kw::live {
namespace {

// After each TryAgain the pause doubles and is capped at kLastPauseSeconds (1, 2, 4, … 256, 300,
// 300 s); an accepted frame sets it back to 1.
constexpr int kFirstPauseSeconds = 1;
constexpr int kLastPauseSeconds = 300;
// The queue file is put on the disk at most this often while frames go:
// often enough that a power cut sends little twice, seldom enough that a
// slow disk does not hold up the sending.
constexpr std::chrono::seconds kSyncEvery{1};

}  // namespace

class FrameSubmitter::Impl {
 public:
  Impl(SubmitConfig config, Report report)
      : config_(std::move(config)),
        report_(std::move(report)),
        shownUrl_(UrlForDisplay(config_.Url)),
        queue_(config_.QueueFile.empty() ? DefaultSubmitQueue() : config_.QueueFile) {}

  // The flag is set under the lock so that the worker's wait predicates see it; the notify
  // follows, and the join makes sure the worker has finished before the queue and the other
  // members are destroyed.
  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
      worker_.join();
    }
  }

  // A second Start once the queue is open returns Ok without starting a second worker. The token
  // is read before the queue is opened, so a missing token file leaves the queue closed and Start
  // may be called again.
  Problem Start() {
    {
      std::lock_guard lock(mutex_);
      if (queue_.IsOpen()) {
        return {};
      }
      if (!config_.TokenFile.empty()) {
        auto token = ReadSubmitToken(config_.TokenFile);
        if (auto* problem = std::get_if<Problem>(&token)) {
          return std::move(*problem);
        }
        token_ = std::move(std::get<std::string>(token));
      }
      if (Problem problem = queue_.Open(); !problem.Ok()) {
        return problem;
      }
    }
    if (const std::uint64_t waiting = queue_.Waiting(); waiting > 0) {
      Tell(std::to_string(waiting) + " frames from an earlier session are waiting to be submitted");
    }
    // The thread captures this; the destructor joins it before Impl goes away.
    worker_ = std::thread([this] { Run(); });
    return {};
  }

  void Submit(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25) {
    // The line is built before the lock is taken, so the lock is held only for the append. Before
    // a successful Start the queue is closed and the frame is dropped without a report.
    const std::string line = QueueLine(received, ax25);
    Problem problem;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.IsOpen()) {
        return;
      }
      problem = queue_.Append(line);
    }
    // Tell runs after the lock is released, so the report callback never runs while the mutex is
    // held.
    if (!problem.Ok()) {
      Tell(Describe(problem) + "; the frame was not queued");
      return;
    }
    wake_.notify_all();
  }

  SubmitStats Stats() const {
    std::lock_guard lock(mutex_);
    return {sent_, queue_.Waiting(), rejected_, skipped_};
  }

  bool WaitUntilSent(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Consumed notifies drained_ under the same mutex when Waiting reaches 0. Returns false if the
    // timeout passes with frames still waiting.
    return drained_.wait_for(lock, timeout, [this] { return queue_.Waiting() == 0; });
  }

 private:
  void Tell(const std::string& text) {
    if (report_) {
      report_(text);
    }
  }

  // Called from the poster's progress callback during Send, while Run has released the lock, so it
  // takes the lock itself.
  bool StopRequested() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  PostResult Send(HttpPoster& poster, const QueuedFrame& frame) {
    return poster.Post(
        config_.Url, SubmissionForm(config_, frame.IsoTimestamp, frame.FrameHex), config_.TimeoutMs,
        [this] { return StopRequested(); }, token_);
  }

  // Whether this kind of answer comes for the first time: what to do
  // about it is said once, not with every frame or every attempt.
  bool FirstOfItsKind(const PostResult& result) {
    // The key is the status plus the fix text, e.g. "404 check the submission URL". Transport
    // failures all have status 0 and differ only by their fix.
    return told_.insert(std::to_string(result.Status) + ' ' + result.Fix).second;
  }
  static std::string FixText(const PostResult& result) { return result.Fix.empty() ? "" : ": " + result.Fix; }

  // Without the lock: the queue's Sync only reads its descriptor.
  void SyncNowAndThen(bool now) {
    const auto clock = std::chrono::steady_clock::now();
    // With now false, the queue is synced at most once per kSyncEvery, however many frames go in
    // between.
    if (now || clock - lastSync_ >= kSyncEvery) {
      queue_.Sync();
      lastSync_ = clock;
    }
  }

  // Under the lock.
  void Consumed(std::size_t length) {
    queue_.Consumed(length);
    if (queue_.Waiting() == 0) {
      drained_.notify_all();
    }
  }

  void Run() {
    HttpPoster poster;
    int pause = kFirstPauseSeconds;
    bool failing = false;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const std::string line = queue_.Next();
      if (line.empty()) {
        // An empty line means nothing is waiting; Submit's notify or the destructor ends the wait.
        wake_.wait(lock, [this] { return stopping_ || queue_.Waiting() > 0; });
        continue;
      }
      const auto frame = ParseQueueLine(line);
      if (!frame) {
        // Sending it would post whatever it holds as a frame.
        ++skipped_;
        Consumed(line.size());
        lock.unlock();
        Tell("a damaged line of " + queue_.File().string() + " is skipped, not sent");
        lock.lock();
        continue;
      }
      lock.unlock();
      const PostResult result = Send(poster, *frame);
      lock.lock();
      switch (result.What) {
        // The line is not consumed, so it stays in the file for the next run. The loop then ends,
        // because Send only stops when stopping_ is set.
        case PostResult::Kind::Stopped:
          break;
        case PostResult::Kind::Accepted:
          ++sent_;
          Consumed(line.size());
          lock.unlock();
          if (failing) {
            failing = false;
            Tell("frames are reaching " + shownUrl_ + " again");
          }
          SyncNowAndThen(false);
          lock.lock();
          pause = kFirstPauseSeconds;
          break;
        case PostResult::Kind::Rejected: {
          ++rejected_;
          Consumed(line.size());
          lock.unlock();
          if (FirstOfItsKind(result)) {
            Tell("a frame was refused by " + shownUrl_ + ": " + ReasonOf(result.Failure) + FixText(result) +
                 "; it is dropped, and so are further frames refused so");
          }
          SyncNowAndThen(false);
          lock.lock();
          break;
        }
        case PostResult::Kind::TryAgain: {
          failing = true;
          // With pause 4 this try waits 4 s and the next failure waits 8 s. The same line is
          // posted again afterwards.
          const int now = pause;
          pause = std::min(pause * 2, kLastPauseSeconds);
          lock.unlock();
          Tell("frames could not be submitted to " + shownUrl_ + ": " + ReasonOf(result.Failure) +
               (FirstOfItsKind(result) ? FixText(result) : "") + "; trying again in " + std::to_string(now) + " s");
          SyncNowAndThen(true);
          lock.lock();
          // MillisecondsPerSecond scales each pause second. New frames do not cut the wait short;
          // only a stop does.
          wake_.wait_for(lock, std::chrono::milliseconds(static_cast<long long>(now) * config_.MillisecondsPerSecond),
                         [this] { return stopping_; });
          break;
        }
      }
    }
    lock.unlock();
    // Whatever was consumed since the last sync is put on the disk before the thread ends.
    SyncNowAndThen(true);
  }

  SubmitConfig config_;
  std::string token_;  // from config_.TokenFile, read once at the start; never shown
  Report report_;
  std::string shownUrl_;
  SubmitQueue queue_;
  std::thread worker_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  mutable std::condition_variable drained_;
  // stopping_ and the three counters are read and written only under mutex_.
  bool stopping_ = false;
  std::uint64_t sent_ = 0;
  std::uint64_t rejected_ = 0;
  std::uint64_t skipped_ = 0;
  // Only the sending thread touches these.
  std::set<std::string> told_;
  std::chrono::steady_clock::time_point lastSync_;
};

FrameSubmitter::FrameSubmitter(SubmitConfig config, Report report)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(report))) {}
FrameSubmitter::~FrameSubmitter() = default;
Problem FrameSubmitter::Start() { return impl_->Start(); }
void FrameSubmitter::Submit(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25) {
  impl_->Submit(received, ax25);
}
SubmitStats FrameSubmitter::Stats() const { return impl_->Stats(); }
bool FrameSubmitter::WaitUntilSent(std::chrono::milliseconds timeout) const { return impl_->WaitUntilSent(timeout); }

}  // namespace kw::live
