#pragma once
// A text file a live session writes line by line as beacons arrive, so that
// a reader of the file (tail -f, a pipe) sees each line at once and a crash
// loses nothing written before. Unlike an export it is written in place: a
// session has no end at which a finished file could replace an older one.
//
//  - A file named by path is appended to: a session started again (a
//    reboot, a restarted service) adds to the table of the last one, and
//    one that already holds lines is added to only when it is the same
//    kind of file (its first line passes the output's rule), never a file
//    that is not ours. A stream handed over by the shell (standard output,
//    /dev/stdout, /dev/fd/N), a pipe or a device is written as it stands.
//  - Each line reaches the file whole or not at all (WriteWhole).
//  - A line that cannot be written (a full disk) is kept, in order, and
//    written before the next one as soon as the file takes lines again;
//    only beyond kHeldBytes are lines lost, and counted. Reception never
//    waits for the file.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "problem.h"
#include "text_output.h"
#include "unique_fd.h"

namespace kw::cli {

// Whether the first line of an existing file (its line end included, or
// the whole file when it has none) shows a file this output may add to.
using FirstLineRule = std::function<bool(std::string_view firstLine)>;

class LineFile {
 public:
  // Hours of passes of lines, yet bounded: a disk full for days must not
  // take all of the station's memory.
  static constexpr std::size_t kHeldBytes = std::size_t{16} << 20;

  struct Opening {
    std::unique_ptr<LineFile> File;
    Problem Failure;       // could not be opened or read (exit status 1)
    bool NotOurs = false;  // Failure says the file holds something else (bad usage)
  };
  // Opens `path` ("-" for standard output) to add lines to.
  static Opening Open(const std::string& path, const FirstLineRule& rule);

  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() = default;

  // Where the writers format the next line.
  TextOutput& Out() { return out_; }
  // The file starts empty (or is a stream): it takes the table's header.
  bool StartsEmpty() const { return startsEmpty_; }

  enum class Change : std::uint8_t {
    None,
    Failed,        // a line could not be written; the lines wait from now on
    WritingAgain,  // the file took the waiting lines
    ReaderGone,    // the reader of a pipe went away: the session's end, not a failure
  };
  // Hands what the writers formatted (a whole line), after the lines that
  // wait, to the file. Says what changed.
  Change Flush();

  // "x.csv" or "standard output", for messages.
  const std::string& Name() const { return name_; }
  // Why the file took no line when it last failed.
  std::error_code LastError() const { return lastError_; }
  std::size_t Waiting() const { return held_.size(); }
  // Lines that neither reached the file nor could be kept: in all, and
  // since the file last failed.
  std::uint64_t Lost() const { return lost_; }
  std::uint64_t LostSinceFailing() const { return lost_ - lostBeforeFailing_; }

 private:
  LineFile(UniqueFd fd, std::string name);

  UniqueFd fd_;
  std::string name_;
  std::string text_;
  TextOutput out_;
  bool startsEmpty_ = true;
  std::deque<std::string> held_;
  std::size_t heldBytes_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t lostBeforeFailing_ = 0;
  bool failing_ = false;
  std::error_code lastError_;
};

// The rules of the live outputs: the table's first line is its header
// (`header`, as the table writes it), a hex dump's first line a hex line,
// an events file's first line an event.
bool IsTableHeader(std::string_view firstLine, std::string_view header);
bool IsHexLine(std::string_view firstLine);
bool IsEventLine(std::string_view firstLine);

}  // namespace kw::cli
