// The daily recording on a disk that fills up: a frame is in the file whole
// or not at all, and recording goes on where it stopped once there is room.

#include "daily_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kw::live {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const auto kArrival = std::chrono::system_clock::time_point(std::chrono::seconds(1765592580));  // 2025-12-13 02:23:00
constexpr const char* kRxTime = "2025-12-13 02:23:00";

// A 205-byte frame without FEND or FESC, so that its escaped bytes are its
// bytes, framed by hand as a log holds it after its time-stamp frame.
Bytes Frame(std::uint8_t seed) {
  Bytes frame(205);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<std::uint8_t>((seed + i) % 0xC0);
  }
  return frame;
}

Bytes Dated(const Bytes& frame) {
  // Byte by byte: GCC 12 takes inserting a range into a two-byte vector for
  // a write out of bounds (-Warray-bounds).
  Bytes out;
  const auto put = [&out](auto first, auto last) {
    for (; first != last; ++first) {
      out.push_back(static_cast<std::uint8_t>(*first));
    }
  };
  const std::string_view time(kRxTime);
  const std::uint8_t opening[] = {0xC0, 0x09};
  const std::uint8_t between[] = {0xC0, 0xC0};
  put(std::begin(opening), std::end(opening));
  put(time.begin(), time.end());
  put(std::begin(between), std::end(between));
  put(frame.begin(), frame.end());
  out.push_back(0xC0);
  return out;
}

Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// In a child process, so that the file size limit (the test's full disk,
// EFBIG once SIGXFSZ is ignored) binds nobody else: frame 1 is written,
// frame 2 meets the limit `room` bytes after frame 1, frame 3 is written
// after the limit is lifted. The exit status says which step went wrong.
int RecordAgainstALimit(const fs::path& folder, std::size_t room) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit unlimited = limit;
    int status = 0;
    {
      DailyRecorder recorder(folder);
      if (!recorder.Write(kArrival, kRxTime, Frame(1)).Ok()) {
        status = 1;
      }
      limit.rlim_cur = fs::file_size(recorder.CurrentFile()) + room;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      if (status == 0 && recorder.Write(kArrival, kRxTime, Frame(2)).Ok()) {
        status = 2;
      }
      ::setrlimit(RLIMIT_FSIZE, &unlimited);
      if (status == 0 && !recorder.Write(kArrival, kRxTime, Frame(3)).Ok()) {
        status = 3;
      }
    }
    ::_exit(status);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DailyRecorderOnAFullDisk, AFrameIsWrittenWholeOrNotAtAll) {
  const fs::path folder = fs::temp_directory_path() / ("kw-recorder-full-" + std::to_string(::getpid()));
  // No room at all, room for a part of the time-stamp frame, for the frame
  // all but its closing FEND.
  for (const std::size_t room : {std::size_t{0}, std::size_t{5}, Dated(Frame(2)).size() - 1}) {
    fs::remove_all(folder);
    ASSERT_EQ(RecordAgainstALimit(folder, room), 0) << "room " << room;
    Bytes expected = Dated(Frame(1));
    const Bytes third = Dated(Frame(3));
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(FileBytes(folder / DailyRecorder::FileNameFor(kArrival)), expected) << "room " << room;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kw::live
