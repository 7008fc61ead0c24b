#pragma once
// The file where frames wait to be submitted: a first line that says what
// the file is and how far it has been sent, then one line per frame,
//
//   # kittiwake submission queue 1, sent up to byte 0000000000000064
//   2026-12-13T02:23:52.123Z 86A240...<AX.25 frame, upper-case hex>
//
// appended at the end and taken from the front. It keeps what was not sent
// across a restart, and the first line keeps how far the sending got after
// every frame, so that a program killed at any moment sends again at most
// the frame it was sending. It is locked so that one program at a time
// sends it (a second would send every frame twice), and is emptied once
// everything has gone.
//
// A file that is neither empty, nor begins with that line, nor is a queue
// of the earlier form (frame lines alone, every one checked) is refused:
// the user may have named a table or a log, and it is never sent nor cut.
// Not thread-safe: the submitter serialises the calls, apart from Sync.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "problem.h"
#include "unique_fd.h"

namespace kw::live {

// One queue line and its parts, encode beside decode.
std::string QueueLine(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25);
struct QueuedFrame {
  std::string IsoTimestamp;
  std::string FrameHex;
};
// Nothing for a line QueueLine could not have written (a damaged line, or
// a line of some other file).
std::optional<QueuedFrame> ParseQueueLine(std::string_view line);

class SubmitQueue {
 public:
  explicit SubmitQueue(std::filesystem::path file) : file_(std::move(file)) {}

  // Creates (with its folder) and locks the file, refuses one that is not a
  // queue, brings a queue of the earlier form to the present one, and cuts
  // off a line that a crash left without its newline rather than send it
  // damaged.
  Problem Open();
  bool IsOpen() const { return fd_.Valid(); }
  const std::filesystem::path& File() const { return file_; }

  // Appends a whole line (with its newline); on failure nothing of it stays.
  Problem Append(std::string_view line);
  // The oldest line not yet done with, or empty.
  std::string Next() const;
  // The line Next gave is done with (sent, refused for good or skipped);
  // the file remembers it at once.
  void Consumed(std::size_t length);
  std::uint64_t Waiting() const { return waiting_; }
  // Puts what was appended and consumed on the disk, against a power cut.
  // Only reads the descriptor, so it may run beside the other calls (and
  // should: it can take a while).
  void Sync() const;

 private:
  std::string Subject() const { return "submission queue " + file_.string(); }
  Problem LockedFile(UniqueFd& fd) const;
  Problem Adopt(UniqueFd fd, std::uint64_t size);
  Problem Rewrite(std::uint64_t wholeLines);
  void RecordProgress();
  void Compact();

  std::filesystem::path file_;
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t readOffset_ = 0;
  std::uint64_t waiting_ = 0;
};

}  // namespace kw::live
