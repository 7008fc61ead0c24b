#pragma once
// The one writer of a serve process. Request threads hand it what they
// received and wait; it takes everything waiting, stores it in one archive
// transaction, commits, and only then tells each of them that it is stored.
// One commit for many posts is what lets a commit stand before every
// answer at a thousand posts a second. The archive's write lock serialises
// that transaction with imports and with other serve processes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "archive.h"
#include "archive_location.h"

namespace kw::server {

struct WriteOutcome {
  bool Stored = false;
  // When not stored: why, one line, for the answer (the database's own
  // words, or that the inbox is full or closing).
  std::string Reason;
  archive::LogImportSummary Summary;  // a log's
};

class InboxWriter {
 public:
  // `archive` is the writer's own connection, opened for import.
  InboxWriter(archive::ArchiveLocation location, std::unique_ptr<archive::Archive> archive);
  // Stores what it took, answers it, and ends.
  ~InboxWriter();
  InboxWriter(const InboxWriter&) = delete;
  InboxWriter& operator=(const InboxWriter&) = delete;

  // Blocks until the frame is committed, or known not to be.
  WriteOutcome StoreFrame(archive::PostedFrame frame);
  // The log in `file` as `kittiwake-archive import --station STATION` would
  // import it, kept under `name`; alone in its transaction.
  WriteOutcome StoreLog(std::string station, std::filesystem::path file, std::string name);

 private:
  struct Job;
  WriteOutcome Submit(const std::shared_ptr<Job>& job);
  void Run();
  void StoreFrames(std::deque<std::shared_ptr<Job>>& jobs);
  void StoreLogJob(Job& job);
  archive::Archive* Open(std::string& reason);

  archive::ArchiveLocation location_;
  std::unique_ptr<archive::Archive> archive_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::size_t queuedFrames_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kw::server
