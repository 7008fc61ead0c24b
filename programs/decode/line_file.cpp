#include "line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "file_replacement.h"
#include "hex_writer.h"
#include "write_all.h"

namespace kw::cli {
namespace {

// Enough for the first line of either output: a header of captions, or the
// hex line of the longest frame kept.
constexpr std::size_t kFirstLineLimit = 64 * 1024;

struct Existing {
  std::string FirstLine;
  bool EndsWithLine = true;
  int Error = 0;
};

// The first line and the last byte of the regular file open as `fd` (and
// named `path`), read through a descriptor of its own: `fd` may be open for
// writing only.
Existing ReadExisting(const std::string& path, int fd, off_t size) {
  Existing existing;
  UniqueFd reader(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  struct stat written {};
  struct stat read {};
  if (!reader.Valid() || ::fstat(fd, &written) != 0 || ::fstat(reader.Get(), &read) != 0) {
    existing.Error = errno != 0 ? errno : EIO;
    return existing;
  }
  if (written.st_dev != read.st_dev || written.st_ino != read.st_ino) {
    existing.Error = EAGAIN;  // replaced between the two opens
    return existing;
  }
  std::string head(std::min<std::size_t>(kFirstLineLimit, static_cast<std::size_t>(size)), '\0');
  const ssize_t got = ::pread(reader.Get(), head.data(), head.size(), 0);
  char last = '\n';
  if (got < 0 || ::pread(reader.Get(), &last, 1, size - 1) < 0) {
    existing.Error = errno;
    return existing;
  }
  head.resize(static_cast<std::size_t>(got));
  const std::size_t end = head.find('\n');
  existing.FirstLine = end == std::string::npos ? head : head.substr(0, end + 1);
  existing.EndsWithLine = last == '\n';
  return existing;
}

}  // namespace

bool IsTableHeader(std::string_view firstLine, std::string_view header) { return firstLine == header; }

bool IsHexLine(std::string_view firstLine) {
  constexpr std::string_view kEnd = "\r\n";
  if (firstLine.size() < kHexLineStart.size() + kHexLineEnd.size() + kEnd.size() ||
      firstLine.substr(0, kHexLineStart.size()) != kHexLineStart ||
      firstLine.substr(firstLine.size() - kEnd.size()) != kEnd) {
    return false;
  }
  const std::string_view body = firstLine.substr(0, firstLine.size() - kEnd.size());
  return body.substr(body.size() - kHexLineEnd.size()) == kHexLineEnd &&
         body.find_first_not_of("0123456789ABCDEF ") == std::string_view::npos;
}

bool IsEventLine(std::string_view firstLine) {
  // Every event line opens with its time and ends its object on the line.
  constexpr std::string_view kStart = "{\"time\":";
  constexpr std::string_view kEnd = "}\n";
  return firstLine.size() >= kStart.size() + kEnd.size() && firstLine.substr(0, kStart.size()) == kStart &&
         firstLine.substr(firstLine.size() - kEnd.size()) == kEnd;
}

LineFile::LineFile(UniqueFd fd, std::string name)
    : fd_(std::move(fd)), name_(std::move(name)), out_(TextOutput::ToString(text_)) {}

LineFile::Opening LineFile::Open(const std::string& path, const FirstLineRule& rule) {
  Opening opening;
  if (path == "-") {
    UniqueFd out(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!out.Valid()) {
      opening.Failure = Problem::System("standard output", Action::Write, errno);
      return opening;
    }
    opening.File.reset(new LineFile(std::move(out), "standard output"));
    return opening;
  }
  // Through the export layer, so that "--csv /dev/stdout >> all.csv"
  // appends through the shell's descriptor.
  AppendTarget target = OpenToAppend(path);
  if (target.Error) {
    opening.Failure = {path, Action::Write, target.Error, {}};
    return opening;
  }
  struct stat status {};
  if (::fstat(target.Fd.Get(), &status) != 0) {
    opening.Failure = Problem::System(path, Action::Write, errno);
    return opening;
  }
  bool startsEmpty = true;
  bool endsWithLine = true;
  // A stream the shell set up is the user's to compose (">> all.csv"
  // after a line of their own); only a file named for the output is
  // checked before lines are added to it.
  if (!target.SharedDescriptor && S_ISREG(status.st_mode) && status.st_size > 0) {
    const Existing existing = ReadExisting(path, target.Fd.Get(), status.st_size);
    if (existing.Error != 0) {
      opening.Failure = Problem::System(path, Action::Read, existing.Error);
      return opening;
    }
    if (!rule(existing.FirstLine)) {
      opening.Failure = Problem::Said(path, Action::None,
                                      "holds something else (its first line is not one of this output): "
                                      "name a new file or one this output wrote");
      opening.NotOurs = true;
      return opening;
    }
    startsEmpty = false;
    endsWithLine = existing.EndsWithLine;
  }
  opening.File.reset(new LineFile(std::move(target.Fd), path));
  opening.File->startsEmpty_ = startsEmpty;
  if (!endsWithLine) {
    // A line cut by an older program's crash is closed, so that the next
    // line starts a line of its own.
    opening.File->held_.emplace_back("\r\n");
    opening.File->heldBytes_ = 2;
  }
  return opening;
}

LineFile::Change LineFile::Flush() {
  out_.Flush();
  if (!text_.empty()) {
    if (held_.empty() || heldBytes_ + text_.size() <= kHeldBytes) {
      heldBytes_ += text_.size();
      held_.push_back(std::move(text_));
    } else {
      ++lost_;
    }
    text_.clear();
  }
  while (!held_.empty()) {
    if (const std::error_code error = WriteWhole(fd_.Get(), held_.front())) {
      if (error == std::errc::broken_pipe) {
        held_.clear();
        heldBytes_ = 0;
        return Change::ReaderGone;
      }
      lastError_ = error;
      if (std::exchange(failing_, true)) {
        return Change::None;
      }
      lostBeforeFailing_ = lost_;
      return Change::Failed;
    }
    heldBytes_ -= held_.front().size();
    held_.pop_front();
  }
  return std::exchange(failing_, false) ? Change::WritingAgain : Change::None;
}

}  // namespace kw::cli
