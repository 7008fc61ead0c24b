#include "submit_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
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

// The first line: what the file is, and where the first unsent line
// begins, in digits of a fixed width so that it is rewritten in place.
constexpr std::string_view kHeaderStart = "# kittiwake submission queue 1, sent up to byte ";
constexpr std::size_t kOffsetDigits = 16;
constexpr std::uint64_t kHeaderSize = kHeaderStart.size() + kOffsetDigits + 1;

// Where each character of Iso8601Utc's text is a digit ('d') or itself.
constexpr std::string_view kTimestampShape = "dddd-dd-ddTdd:dd:dd.dddZ";
// A frame is at most 64 KiB (the KISS reader drops longer ones): anything
// longer than its line is not one of ours.
constexpr std::size_t kLongestLine = kTimestampShape.size() + 1 + 2 * 65536 + 2;

constexpr std::size_t kChunk = 64 * 1024;

std::string Header(std::uint64_t sentUpTo) {
  char digits[kOffsetDigits + 1];
  std::snprintf(digits, sizeof digits, "%016" PRIu64, sentUpTo);
  std::string header(kHeaderStart);
  header.append(digits, kOffsetDigits);
  header.push_back('\n');
  return header;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool UpperHex(char c) { return Digit(c) || (c >= 'A' && c <= 'F'); }

// Whether `text` follows the time's shape as far as it goes.
bool FollowsTimestampShape(std::string_view text) {
  for (std::size_t i = 0; i < text.size() && i < kTimestampShape.size(); ++i) {
    if (kTimestampShape[i] == 'd' ? !Digit(text[i]) : text[i] != kTimestampShape[i]) {
      return false;
    }
  }
  return true;
}

// The offset a first line holds, or nothing when it is not our header.
std::optional<std::uint64_t> HeaderOffset(std::string_view line) {
  if (line.size() != kHeaderSize || !line.starts_with(kHeaderStart) || line.back() != '\n') {
    return std::nullopt;
  }
  std::uint64_t offset = 0;
  for (const char c : line.substr(kHeaderStart.size(), kOffsetDigits)) {
    if (!Digit(c)) {
      return std::nullopt;
    }
    offset = offset * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return offset;
}

// Whether a piece without its newline could be what a crash left of a line
// this queue writes (a header or a frame line cut short).
bool CouldBeCutLine(std::string_view piece) {
  if (piece.starts_with('#')) {
    const std::size_t same = std::min(piece.size(), kHeaderStart.size());
    return piece.size() < kHeaderSize && piece.substr(0, same) == kHeaderStart.substr(0, same) &&
           std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(same), piece.end(), Digit);
  }
  if (piece.size() > kLongestLine || !FollowsTimestampShape(piece)) {
    return false;
  }
  if (piece.size() <= kTimestampShape.size()) {
    return true;
  }
  return piece[kTimestampShape.size()] == ' ' &&
         std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(kTimestampShape.size() + 1), piece.end(), UpperHex);
}

std::string ReadAt(int fd, std::uint64_t at, std::size_t length) {
  std::string bytes(length, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// Where the last whole line of the first `size` bytes ends (0: none).
std::uint64_t EndOfWholeLines(int fd, std::uint64_t size) {
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t start = end > kChunk ? end - kChunk : 0;
    const std::string bytes = ReadAt(fd, start, static_cast<std::size_t>(end - start));
    if (bytes.size() != end - start) {
      return 0;
    }
    if (const auto newline = bytes.rfind('\n'); newline != std::string::npos) {
      return start + newline + 1;
    }
    end = start;
  }
  return 0;
}

std::uint64_t CountLines(int fd, std::uint64_t from, std::uint64_t to) {
  std::uint64_t lines = 0;
  for (std::uint64_t at = from; at < to; at += kChunk) {
    const std::string bytes = ReadAt(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at)));
    lines += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  }
  return lines;
}

// The number of the first of the whole lines in [0, `end`) that is not a
// frame line (0: all are), and how many there are.
struct LineCheck {
  std::uint64_t FirstBad = 0;
  std::uint64_t Lines = 0;
};
LineCheck CheckFrameLines(int fd, std::uint64_t end) {
  LineCheck check;
  std::string line;
  for (std::uint64_t at = 0; at < end; at += kChunk) {
    const std::string bytes = ReadAt(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at)));
    std::size_t from = 0;
    for (std::size_t newline = bytes.find('\n'); newline != std::string::npos; newline = bytes.find('\n', from)) {
      line.append(bytes, from, newline + 1 - from);
      ++check.Lines;
      if (!ParseQueueLine(line)) {
        check.FirstBad = check.Lines;
        return check;
      }
      line.clear();
      from = newline + 1;
    }
    line.append(bytes, from);
    if (line.size() > kLongestLine) {
      check.FirstBad = check.Lines + 1;
      return check;
    }
  }
  return check;
}

bool CopyRange(int from, std::uint64_t at, std::uint64_t length, int to, std::uint64_t toAt) {
  std::vector<char> buffer(kChunk);
  for (std::uint64_t done = 0; done < length;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
    if (::pread(from, buffer.data(), want, static_cast<off_t>(at + done)) != static_cast<ssize_t>(want) ||
        ::pwrite(to, buffer.data(), want, static_cast<off_t>(toAt + done)) != static_cast<ssize_t>(want)) {
      return false;
    }
    done += want;
  }
  return true;
}

Problem NotAQueue(const std::filesystem::path& file, const std::string& why) {
  return Problem::Said(file.string(), Action::None,
                       "is not a kittiwake submission queue (" + why + "); it is left as it is");
}

}  // namespace

std::string QueueLine(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25) {
  std::string line = Iso8601Utc(received);
  line.push_back(' ');
  AppendHexDigits(line, ax25);
  line.push_back('\n');
  return line;
}

std::optional<QueuedFrame> ParseQueueLine(std::string_view line) {
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  const std::size_t space = kTimestampShape.size();
  if (line.size() <= space + 1 || line.size() > kLongestLine || !FollowsTimestampShape(line) || line[space] != ' ') {
    return std::nullopt;
  }
  const std::string_view hex = line.substr(space + 1);
  if (hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), UpperHex)) {
    return std::nullopt;
  }
  return QueuedFrame{std::string(line.substr(0, space)), std::string(hex)};
}

// Opens and locks the file the path names now: a queue that another
// program rewrote (and so replaced) between our open and our lock would
// otherwise be locked in its old, unlinked form and sent a second time.
Problem SubmitQueue::LockedFile(UniqueFd& fd) const {
  for (int attempt = 0; attempt < 3; ++attempt) {
    fd = UniqueFd(::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.Valid()) {
      return Problem::System(Subject(), Action::Open, errno);
    }
    struct stat opened {};
    ::fstat(fd.Get(), &opened);
    if (!S_ISREG(opened.st_mode)) {
      fd.Reset();
      return NotAQueue(file_, "not a regular file");
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      fd.Reset();
      return Problem::Said(Subject(), Action::None, "is in use by another program");
    }
    struct stat named {};
    if (::stat(file_.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      return {};
    }
  }
  fd.Reset();
  return Problem::Said(Subject(), Action::None, "is in use by another program");
}

Problem SubmitQueue::Open() {
  std::error_code ec;
  if (file_.has_parent_path()) {
    std::filesystem::create_directories(file_.parent_path(), ec);
  }
  UniqueFd fd;
  if (Problem problem = LockedFile(fd); !problem.Ok()) {
    return problem;
  }
  struct stat st {};
  ::fstat(fd.Get(), &st);
  return Adopt(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

// Takes the locked file on if it is a queue (closing it releases the lock).
Problem SubmitQueue::Adopt(UniqueFd fd, std::uint64_t size) {
  const std::string head = ReadAt(fd.Get(), 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kLongestLine)));
  const auto newline = head.find('\n');
  if (newline == std::string::npos) {
    // Empty, or a piece of a first line: what a crash left of ours, or a
    // file of someone else's.
    if (size > head.size() || !CouldBeCutLine(head)) {
      return NotAQueue(file_, "its first line is not a queued frame");
    }
    if (size > 0 && ::ftruncate(fd.Get(), 0) != 0) {
      return Problem::System(Subject(), Action::Write, errno);
    }
    fd_ = std::move(fd);
    size_ = readOffset_ = waiting_ = 0;
    return {};
  }
  const std::uint64_t whole = EndOfWholeLines(fd.Get(), size);
  if (const auto sent = HeaderOffset(std::string_view(head).substr(0, newline + 1))) {
    readOffset_ = *sent;
    // An offset past the end is what a crash leaves between the cut and
    // the new offset of a compaction (the unsent lines are at the start);
    // one that does not point at the start of a line was not written by
    // us: send everything again rather than lose a frame.
    if (readOffset_ < kHeaderSize || readOffset_ > whole ||
        (readOffset_ > kHeaderSize && ReadAt(fd.Get(), readOffset_ - 1, 1) != "\n")) {
      readOffset_ = kHeaderSize;
    }
    if (whole != size && ::ftruncate(fd.Get(), static_cast<off_t>(whole)) != 0) {
      return Problem::System(Subject(), Action::Write, errno);
    }
    fd_ = std::move(fd);
    size_ = whole;
    waiting_ = CountLines(fd_.Get(), readOffset_, size_);
    return {};
  }
  // A queue of the earlier form has no first line of its own: every line
  // must be a frame line, and a piece after the last one must look like
  // the start of one.
  const LineCheck check = CheckFrameLines(fd.Get(), whole);
  if (check.FirstBad != 0) {
    return NotAQueue(file_, "line " + std::to_string(check.FirstBad) + " is not a queued frame");
  }
  if (whole != size &&
      !CouldBeCutLine(
          ReadAt(fd.Get(), whole, static_cast<std::size_t>(std::min<std::uint64_t>(size - whole, kLongestLine + 1))))) {
    return NotAQueue(file_, "its last line is not a queued frame");
  }
  fd_ = std::move(fd);
  if (Problem problem = Rewrite(whole); !problem.Ok()) {
    fd_.Reset();
    return problem;
  }
  waiting_ = check.Lines;
  return {};
}

// Gives a queue of the earlier form its first line: the lines are copied
// behind it into a new file that then takes the queue's place, so that a
// crash half-way leaves the old queue as it was.
Problem SubmitQueue::Rewrite(std::uint64_t wholeLines) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(file_, ec);
  if (ec) {
    return Problem::System(Subject(), Action::Write, ec.value());
  }
  std::string leaf(".");
  leaf += real.filename().string();
  leaf += ".XXXXXX";
  std::string name = (real.parent_path() / leaf).string();
  UniqueFd out(::mkostemp(name.data(), O_CLOEXEC));
  if (!out.Valid()) {
    return Problem::System(Subject(), Action::Write, errno);
  }
  const std::string header = Header(kHeaderSize);
  errno = 0;
  if (::flock(out.Get(), LOCK_EX | LOCK_NB) != 0 ||
      ::pwrite(out.Get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
      !CopyRange(fd_.Get(), 0, wholeLines, out.Get(), kHeaderSize) || ::fdatasync(out.Get()) != 0 ||
      ::rename(name.c_str(), real.c_str()) != 0) {
    const int error = errno != 0 ? errno : EIO;
    ::unlink(name.c_str());
    return Problem::System(Subject(), Action::Write, error);
  }
  if (const UniqueFd folder(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.Valid()) {
    ::fsync(folder.Get());
  }
  fd_ = std::move(out);
  size_ = kHeaderSize + wholeLines;
  readOffset_ = kHeaderSize;
  return {};
}

Problem SubmitQueue::Append(std::string_view line) {
  // An emptied queue begins again with its first line.
  std::string first;
  if (size_ == 0) {
    first = Header(kHeaderSize);
    first.append(line);
    line = first;
  }
  const ssize_t written = ::pwrite(fd_.Get(), line.data(), line.size(), static_cast<off_t>(size_));
  if (written != static_cast<ssize_t>(line.size())) {
    // Leave no partial line behind to be sent later.
    const int error = written < 0 ? errno : ENOSPC;
    [[maybe_unused]] const int rc = ::ftruncate(fd_.Get(), static_cast<off_t>(size_));
    return Problem::System(Subject(), Action::Write, error);
  }
  if (size_ == 0) {
    readOffset_ = kHeaderSize;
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
  // Everything went: start the file afresh.
  if (readOffset_ >= size_ && ::ftruncate(fd_.Get(), 0) == 0) {
    size_ = 0;
    readOffset_ = 0;
    return;
  }
  RecordProgress();
  if (readOffset_ - kHeaderSize >= kCompactBytes && size_ - readOffset_ < readOffset_ - kHeaderSize) {
    Compact();
  }
}

void SubmitQueue::Sync() const { ::fdatasync(fd_.Get()); }

// One small write inside the first line: a crash leaves either the old
// offset (the frame under way is sent again) or the new one.
void SubmitQueue::RecordProgress() {
  const std::string header = Header(readOffset_);
  [[maybe_unused]] const ssize_t written =
      ::pwrite(fd_.Get(), header.data() + kHeaderStart.size(), kOffsetDigits, static_cast<off_t>(kHeaderStart.size()));
}

// Moves the unsent lines to just behind the first line once they fit into
// the sent part with room to spare, so that nothing unsent is overwritten,
// then cuts the file behind them. A crash before the cut leaves the first
// line pointing at the old lines, still whole; one after it leaves it
// pointing past the end, which Open reads as "from the start": either way
// every unsent frame is sent once.
void SubmitQueue::Compact() {
  const std::uint64_t unsent = size_ - readOffset_;
  if (!CopyRange(fd_.Get(), readOffset_, unsent, fd_.Get(), kHeaderSize) || ::fdatasync(fd_.Get()) != 0 ||
      ::ftruncate(fd_.Get(), static_cast<off_t>(kHeaderSize + unsent)) != 0) {
    return;
  }
  size_ = kHeaderSize + unsent;
  readOffset_ = kHeaderSize;
  RecordProgress();
}

}  // namespace kw::live
