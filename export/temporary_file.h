#pragma once
// The temporary file an export is written to before it is renamed into
// place, named after its target so that leftovers can be told apart:
//
//   folder/pass.csv  ->  folder/.pass.csv.kw-tmp-4711   (4711: the writer's process id)
//   folder/LONG…csv  ->  folder/.LONG…~1c2b3a4d5e6f7081.kw-tmp-4711   (too long: shortened, hashed)
//
// A live temporary file sits in a fixed table that a signal handler can walk
// without allocating, so an export stopped by SIGINT, SIGTERM, SIGHUP or
// SIGPIPE leaves nothing behind. A writer killed outright (SIGKILL, a power
// cut) still leaves its file; the next export of the same target removes it
// once the process named in it is gone.

#include <string>
#include <string_view>

namespace kw {

inline constexpr std::string_view kTemporaryMarker = ".kw-tmp-";

// The temporary file's name (no folder) for the file `targetName` written
// by process `pid`. A target's name too long to fit `nameMax` (the file
// system's limit for one name) is shortened and given a hash of the whole
// name, so that no two targets ever share a temporary file.
std::string TemporaryNameFor(std::string_view targetName, long pid, std::size_t nameMax);

// Removes from `folder` the temporary files of `targetName` whose process is
// gone. Best effort: whatever cannot be removed stays.
void RemoveStaleTemporaries(const std::string& folder, std::string_view targetName, std::size_t nameMax);

// Installs handlers that remove every live temporary file and then end the
// program by the same signal (the shell reports 128 + the signal's number).
// Signals the program was started with ignored stay ignored.
void RemoveTemporariesOnFatalSignals();

// Owns one temporary file: removes it on destruction unless Keep() was
// called after the file had been renamed into place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  // Claims `path` in the table; the file itself is created by the caller
  // afterwards, so a signal in between finds at most nothing to remove.
  explicit TemporaryFile(std::string path);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& Path() const { return path_; }
  bool Empty() const { return path_.empty(); }
  // The file has been renamed away: nothing is left to remove.
  void Keep();

 private:
  void Release();

  std::string path_;
  int slot_ = -1;  // index in the signal handler's table; -1 when not in it
};

// Whether `path` is a temporary file this process holds right now.
bool IsLiveTemporary(const std::string& path);

}  // namespace kw
