#include "inbox_writer.h"

#include <chrono>
#include <optional>
#include <vector>

#include "archive_error.h"

namespace kw::server {
namespace {

// The source_log name of posted frames.
constexpr std::string_view kPostedSource = "posted";
// Posts waiting beyond this are refused at once (503): a database that
// cannot keep up must not make the server hold ever more in memory.
constexpr std::size_t kQueueLimit = 20'000;
// Frames stored in one transaction at most, so that an answer never waits
// for an unbounded batch.
constexpr std::size_t kBatchLimit = 5'000;
// How long the writer waits for another import's lock: posts are answered
// 503 after this, and the stations send again later.
constexpr std::chrono::milliseconds kLockWait{3'000};
// A request thread waits no longer than this for its answer; a frame whose
// commit comes later is only stored, not acknowledged.
constexpr std::chrono::seconds kAnswerWait{60};

}  // namespace

struct InboxWriter::Job {
  std::optional<archive::PostedFrame> Frame;
  // A log instead of a frame.
  std::string Station;
  std::filesystem::path File;
  std::string Name;

  std::mutex Mutex;
  std::condition_variable Done;
  std::optional<WriteOutcome> Outcome;

  void Answer(WriteOutcome outcome) {
    {
      const std::lock_guard lock(Mutex);
      Outcome = std::move(outcome);
    }
    Done.notify_all();
  }
};

InboxWriter::InboxWriter(archive::ArchiveLocation location, std::unique_ptr<archive::Archive> archive)
    : location_(std::move(location)), archive_(std::move(archive)), thread_([this] { Run(); }) {}

InboxWriter::~InboxWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

WriteOutcome InboxWriter::StoreFrame(archive::PostedFrame frame) {
  auto job = std::make_shared<Job>();
  job->Frame = std::move(frame);
  return Submit(job);
}

WriteOutcome InboxWriter::StoreLog(std::string station, std::filesystem::path file, std::string name) {
  auto job = std::make_shared<Job>();
  job->Station = std::move(station);
  job->File = std::move(file);
  job->Name = std::move(name);
  return Submit(job);
}

WriteOutcome InboxWriter::Submit(const std::shared_ptr<Job>& job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
      return {false, "the server is stopping", {}};
    }
    if (queuedFrames_ >= kQueueLimit) {
      return {false, "the inbox is full: the archive cannot keep up, send again later", {}};
    }
    queue_.push_back(job);
    ++queuedFrames_;
  }
  wake_.notify_one();
  std::unique_lock lock(job->Mutex);
  if (!job->Done.wait_for(lock, kAnswerWait, [&] { return job->Outcome.has_value(); })) {
    return {false, "the archive did not answer in time", {}};
  }
  return *job->Outcome;
}

void InboxWriter::Run() {
  for (;;) {
    std::deque<std::shared_ptr<Job>> taken;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;  // stopping, and everything taken was answered
      }
      // A log goes alone; frames go together, up to the batch limit.
      if (!queue_.front()->Frame) {
        taken.push_back(std::move(queue_.front()));
        queue_.pop_front();
      } else {
        while (!queue_.empty() && queue_.front()->Frame && taken.size() < kBatchLimit) {
          taken.push_back(std::move(queue_.front()));
          queue_.pop_front();
        }
      }
      queuedFrames_ -= taken.size();
    }
    if (taken.front()->Frame) {
      StoreFrames(taken);
    } else {
      StoreLogJob(*taken.front());
    }
  }
}

archive::Archive* InboxWriter::Open(std::string& reason) {
  if (!archive_) {
    try {
      archive_ = archive::Archive::Open(location_, archive::Archive::Access::Import, kLockWait);
    } catch (const archive::ArchiveError& error) {
      reason = Describe(error.Cause());
    }
  }
  return archive_.get();
}

void InboxWriter::StoreFrames(std::deque<std::shared_ptr<Job>>& jobs) {
  std::vector<archive::PostedFrame> frames;
  frames.reserve(jobs.size());
  for (const auto& job : jobs) {
    frames.push_back(std::move(*job->Frame));
  }
  WriteOutcome outcome{true, {}, {}};
  try {
    std::string reason;
    archive::Archive* archive = Open(reason);
    if (archive == nullptr) {
      outcome = {false, reason, {}};
    } else {
      const auto session = archive->BeginImport();
      session->ImportPosted(kPostedSource, frames);
      session->Commit();
    }
  } catch (const archive::ArchiveError& error) {
    outcome = {false, Describe(error.Cause()), {}};
    // A connection that failed once is not trusted again: the next batch
    // opens a new one (a restarted database server, a reset socket).
    archive_.reset();
  }
  for (const auto& job : jobs) {
    job->Answer(outcome);
  }
}

void InboxWriter::StoreLogJob(Job& job) {
  WriteOutcome outcome{true, {}, {}};
  try {
    std::string reason;
    archive::Archive* archive = Open(reason);
    if (archive == nullptr) {
      outcome = {false, reason, {}};
    } else {
      const auto session = archive->BeginImport(job.Station);
      outcome.Summary = session->ImportLog(job.File, job.Name);
      session->Commit();
    }
  } catch (const archive::ArchiveError& error) {
    outcome = {false, Describe(error.Cause()), {}};
    if (error.Kind() != archive::ErrorKind::Unreadable) {
      archive_.reset();
    }
  }
  job.Answer(std::move(outcome));
}

}  // namespace kw::server
