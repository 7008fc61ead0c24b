// libFuzzer target for the live path: any byte stream, cut into reads of any
// size and interrupted by lost connections anywhere, must be safe, must hand
// on only port-0 data frames within the length limit, and must leave a
// recording that a log reader turns into the same beacons with the same
// reception times.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "daily_recorder.h"
#include "kiss_log_reader.h"
#include "live_feed.h"

namespace {

using kw::Frame;
using kw::FrameKind;

struct Beacon {
  std::vector<std::uint8_t> Data;
  std::string RxTime;
};

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

class Checker final : public kw::live::LiveOutput {
 public:
  void OnFrame(const Frame& frame) override {
    Check(frame.Command() == kw::live::kDataFramePort0);
    Check(frame.Length > 0 && frame.Length <= kw::live::kMaxLiveFrameLength);
    Check(frame.RawWhole() && !frame.CutOff);
    Check(frame.RxTime.size() <= 19);
    ++frames;
    if (frame.Kind == FrameKind::Beacon) {
      Check(frame.Length == 205);
      const auto data = frame.Data();
      beacons.push_back({{data.begin(), data.end()}, std::string(frame.RxTime)});
    }
  }
  void OnState(const kw::live::LinkState&) override {}
  void OnProblem(const std::string&) override { std::abort(); }  // the recording must always work here

  std::uint64_t frames = 0;
  std::vector<Beacon> beacons;
};

class Collect final : public kw::FrameSink {
 public:
  void OnFrame(const Frame& frame) override {
    if (frame.Kind == FrameKind::Beacon) {
      const auto data = frame.Data();
      beacons.push_back({{data.begin(), data.end()}, std::string(frame.RxTime)});
    }
  }
  std::vector<Beacon> beacons;
};

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kw-fuzz-live-" + std::to_string(::getpid()));
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  // The first two bytes choose how the rest is cut into reads and where the
  // connection is lost; the rest is the stream.
  std::uint32_t state = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 | 1u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const auto arrival = std::chrono::system_clock::time_point(std::chrono::seconds(1765592580));

  Checker out;
  {
    kw::live::DailyRecorder recorder(Folder());
    kw::live::LiveFeed feed(out, &recorder, nullptr);
    std::size_t at = 0;
    while (at < stream.size()) {
      const std::size_t piece = std::min<std::size_t>(1 + next() % 300, stream.size() - at);
      feed.Received(stream.subspan(at, piece), arrival + std::chrono::seconds(at % 3600));
      at += piece;
      if (next() % 16 == 0) {
        feed.ConnectionLost("fuzz", "lost", 1);
      }
    }
    feed.ConnectionLost("fuzz", "end", 0);
    const auto& counts = feed.Counts();
    Check(counts.Frames == out.frames);
    Check(counts.Beacons == out.beacons.size());
    Check(counts.Bytes == stream.size());
  }

  // The recording read as a log gives the same beacons, dated the same.
  Collect again;
  kw::KissLogReader reader;
  reader.AddSink(again);
  const auto file = Folder() / kw::live::DailyRecorder::FileNameFor(arrival);
  if (std::filesystem::exists(file)) {
    Check(reader.ReadFile(file).Ok());
  }
  Check(again.beacons.size() == out.beacons.size());
  for (std::size_t i = 0; i < again.beacons.size(); ++i) {
    Check(again.beacons[i].Data == out.beacons[i].Data);
    Check(again.beacons[i].RxTime == out.beacons[i].RxTime);
  }
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
  return 0;
}
