#include "daily_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "kiss_escape.h"
#include "rx_time.h"
#include "utc_time.h"
#include "write_all.h"

namespace kw::live {
namespace {

Problem NotWritten(const std::filesystem::path& path, int error) {
  return Problem::System(path.string(), Action::Write, error);
}

}  // namespace

DailyRecorder::DailyRecorder(std::filesystem::path folder) : folder_(std::move(folder)) {}

DailyRecorder::~DailyRecorder() {
  Sync();
  Close();
}

std::string DailyRecorder::FileNameFor(std::chrono::system_clock::time_point arrival) {
  return "kittiwake-" + UtcDate(arrival) + ".kss";
}

bool DailyRecorder::IsFileName(std::string_view fileName) {
  // The shape of FileNameFor's: the prefix, YYYY-MM-DD and the extension.
  constexpr std::string_view kPrefix = "kittiwake-";
  constexpr std::string_view kDate = "0000-00-00";
  constexpr std::string_view kExtension = ".kss";
  if (fileName.size() != kPrefix.size() + kDate.size() + kExtension.size() ||
      fileName.substr(0, kPrefix.size()) != kPrefix ||
      fileName.substr(fileName.size() - kExtension.size()) != kExtension) {
    return false;
  }
  const std::string_view date = fileName.substr(kPrefix.size(), kDate.size());
  for (std::size_t i = 0; i < kDate.size(); ++i) {
    const bool digit = date[i] >= '0' && date[i] <= '9';
    if (kDate[i] == '0' ? !digit : date[i] != kDate[i]) {
      return false;
    }
  }
  return true;
}

void DailyRecorder::Close() {
  fd_.Reset();
  date_.clear();
}

Problem DailyRecorder::OpenFor(const std::string& date) {
  Sync();
  Close();
  path_ = folder_ / ("kittiwake-" + date + ".kss");
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) {
    return NotWritten(path_, ec.value());
  }
  // O_APPEND: a second program recording into the same folder interleaves
  // whole frames instead of overwriting them.
  fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd_.Valid()) {
    const int error = errno;
    return NotWritten(path_, error);
  }
  date_ = date;
  return {};
}

Problem DailyRecorder::Write(std::chrono::system_clock::time_point arrival, std::string_view rxTime,
                             std::span<const std::uint8_t> rawFrame) {
  const std::string date = UtcDate(arrival);
  if (!fd_.Valid() || date != date_) {
    if (Problem problem = OpenFor(date); !problem.Ok()) {
      return problem;
    }
  }
  buffer_.clear();
  kiss::AppendDatedFrame(buffer_, rxTime.substr(0, kRxTimeLength), rawFrame);
  // One write per frame: with O_APPEND it lands in one piece, and a crash of
  // this program after it loses nothing. A full disk must not leave a part
  // of it either: read again, a cut frame would swallow the time stamp of
  // the next one and show as a frame of its own.
  if (const std::error_code error = WriteWhole(fd_.Get(), buffer_)) {
    Close();  // opened afresh for the next frame, in case the cause went away
    return NotWritten(path_, error.value());
  }
  dirty_ = true;
  return {};
}

Problem DailyRecorder::Sync() {
  if (!dirty_ || !fd_.Valid()) {
    return {};
  }
  dirty_ = false;
  if (::fdatasync(fd_.Get()) != 0) {
    const int error = errno;
    return NotWritten(path_, error);
  }
  return {};
}

std::filesystem::path DataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "kittiwake";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "kittiwake";
  }
  return std::filesystem::temp_directory_path() / "kittiwake";
}

std::filesystem::path DefaultRecordingFolder() { return DataFolder() / "logs"; }

}  // namespace kw::live
