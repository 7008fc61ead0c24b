#include "submit_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "hex_digits.h"
#include "utc_time.h"

namespace kw::live {
namespace {

// Sent lines are cut from the front of the file once this many bytes of it
// are done with, so a long outage does not leave a file that only grows.
constexpr std::uint64_t kCompactBytes = 1 << 20;

}  // namespace

std::string QueueLine(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25) {
  std::string line = Iso8601Utc(received);
  line.push_back(' ');
  AppendHexDigits(line, ax25);
  line.push_back('\n');
  return line;
}

std::optional<QueuedFrame> ParseQueueLine(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view hex = line.substr(space + 1);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) {
    hex.remove_suffix(1);
  }
  return QueuedFrame{std::string(line.substr(0, space)), std::string(hex)};
}

Problem SubmitQueue::Open() {
  std::error_code ec;
  if (file_.has_parent_path()) {
    std::filesystem::create_directories(file_.parent_path(), ec);
  }
  UniqueFd fd(::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    return Problem::System(Subject(), Action::Open, errno);
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    return Problem::Said(Subject(), Action::None, "is in use by another program");
  }
  struct stat st {};
  ::fstat(fd.Get(), &st);
  size_ = static_cast<std::uint64_t>(st.st_size);
  std::string all(size_, '\0');
  const ssize_t got = ::pread(fd.Get(), all.data(), all.size(), 0);
  all.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  const auto lastNewline = all.rfind('\n');
  const std::size_t whole = lastNewline == std::string::npos ? 0 : lastNewline + 1;
  if (whole != size_ && ::ftruncate(fd.Get(), static_cast<off_t>(whole)) == 0) {
    size_ = whole;
  }
  waiting_ =
      static_cast<std::uint64_t>(std::count(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(whole), '\n'));
  readOffset_ = 0;
  fd_ = std::move(fd);  // closing it releases the lock
  return {};
}

Problem SubmitQueue::Append(std::string_view line) {
  const ssize_t written = ::pwrite(fd_.Get(), line.data(), line.size(), static_cast<off_t>(size_));
  if (written != static_cast<ssize_t>(line.size())) {
    // Leave no partial line behind to be sent later.
    const int error = written < 0 ? errno : ENOSPC;
    [[maybe_unused]] const int rc = ::ftruncate(fd_.Get(), static_cast<off_t>(size_));
    return Problem::System(Subject(), Action::Write, error);
  }
  size_ += line.size();
  ++waiting_;
  return {};
}

std::string SubmitQueue::Next() const {
  std::string line;
  char chunk[1024];
  std::uint64_t at = readOffset_;
  while (at < size_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size_ - at));
    const ssize_t got = ::pread(fd_.Get(), chunk, want, static_cast<off_t>(at));
    if (got <= 0) {
      return {};
    }
    const char* newline = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<std::size_t>(got)));
    if (newline != nullptr) {
      line.append(chunk, static_cast<std::size_t>(newline + 1 - chunk));
      return line;
    }
    line.append(chunk, static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  return {};
}

void SubmitQueue::Consumed(std::size_t length) {
  readOffset_ += length;
  --waiting_;
  if (readOffset_ >= size_) {
    // Everything went: start the file afresh.
    if (::ftruncate(fd_.Get(), 0) == 0) {
      size_ = 0;
      readOffset_ = 0;
    }
  } else if (readOffset_ >= kCompactBytes) {
    Compact();
  }
}

// Moves the unsent tail to the front of the file. A crash half-way sends
// some frames twice at worst, never loses one; servers take duplicates.
void SubmitQueue::Compact() {
  std::vector<char> tail(static_cast<std::size_t>(size_ - readOffset_));
  if (::pread(fd_.Get(), tail.data(), tail.size(), static_cast<off_t>(readOffset_)) !=
      static_cast<ssize_t>(tail.size())) {
    return;
  }
  if (::pwrite(fd_.Get(), tail.data(), tail.size(), 0) != static_cast<ssize_t>(tail.size())) {
    return;
  }
  if (::ftruncate(fd_.Get(), static_cast<off_t>(tail.size())) == 0) {
    size_ = tail.size();
    readOffset_ = 0;
  }
}

}  // namespace kw::live
