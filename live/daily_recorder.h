#pragma once
// The recording of a live session: a KISS log per UTC day,
// "kittiwake-YYYY-MM-DD.kss" in the chosen folder, appended to, that the
// program opens again with the same records. Each received frame is written
// as a log holds it (kiss::AppendDatedFrame): a time-stamp frame with the
// frame's reception time, then the frame with its escapes as they came.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "problem.h"
#include "unique_fd.h"

namespace kw::live {

class DailyRecorder {
 public:
  explicit DailyRecorder(std::filesystem::path folder);
  ~DailyRecorder();
  DailyRecorder(const DailyRecorder&) = delete;
  DailyRecorder& operator=(const DailyRecorder&) = delete;

  // Appends one frame (escaped bytes, without FENDs) dated `rxTime` to the
  // file of `arrival`'s day, creating folder and file when missing. The
  // bytes reach the system before this returns; Sync() makes them durable.
  // Ok() on success, otherwise the file that could not be written and why;
  // a frame that did not fit (a full disk) leaves nothing of itself, and
  // the next Write tries again.
  Problem Write(std::chrono::system_clock::time_point arrival, std::string_view rxTime,
                std::span<const std::uint8_t> rawFrame);
  // Waits until what was written is on the disk. Called once per batch of
  // frames read together, so a fast source costs one sync per read, not one
  // per frame.
  Problem Sync();

  const std::filesystem::path& Folder() const { return folder_; }
  // The file written last (empty before the first frame).
  const std::filesystem::path& CurrentFile() const { return path_; }

  static std::string FileNameFor(std::chrono::system_clock::time_point arrival);
  // Whether `fileName` is one FileNameFor gives, for any day.
  static bool IsFileName(std::string_view fileName);

 private:
  Problem OpenFor(const std::string& date);
  void Close();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::string date_;
  UniqueFd fd_;
  bool dirty_ = false;
  std::vector<std::uint8_t> buffer_;
};

// ~/.local/share/kittiwake/logs, or under $XDG_DATA_HOME when set: an
// installed program's own folder is not writable.
std::filesystem::path DefaultRecordingFolder();
// ~/.local/share/kittiwake (the submission queue lives there).
std::filesystem::path DataFolder();

}  // namespace kw::live
