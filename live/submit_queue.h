#pragma once
// The file where frames wait to be submitted: one line per frame,
//
//   2026-12-13T02:23:52.123Z 86A240...<AX.25 frame, upper-case hex>
//
// appended at the end and taken from the front. It keeps what was not sent
// across a restart, is locked so that one program at a time sends it (a
// second would send every frame twice), and is emptied once everything has
// gone. Not thread-safe: the submitter serialises the calls.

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
// Nothing for a damaged line.
std::optional<QueuedFrame> ParseQueueLine(std::string_view line);

class SubmitQueue {
 public:
  explicit SubmitQueue(std::filesystem::path file) : file_(std::move(file)) {}

  // Creates (with its folder) and locks the file, and cuts off a line that
  // a crash left without its newline rather than send it damaged.
  Problem Open();
  bool IsOpen() const { return fd_.Valid(); }
  const std::filesystem::path& File() const { return file_; }

  // Appends a whole line (with its newline); on failure nothing of it stays.
  Problem Append(std::string_view line);
  // The oldest line not yet done with, or empty.
  std::string Next() const;
  // The line Next gave is done with (sent or refused for good).
  void Consumed(std::size_t length);
  std::uint64_t Waiting() const { return waiting_; }

 private:
  std::string Subject() const { return "submission queue " + file_.string(); }
  void Compact();

  std::filesystem::path file_;
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t readOffset_ = 0;
  std::uint64_t waiting_ = 0;
};

}  // namespace kw::live
