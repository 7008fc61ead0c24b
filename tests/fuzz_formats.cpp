// libFuzzer target: any bytes as a log file of unknown format, read the way
// the file reader reads it (the format told from the first bytes, then KISS
// or frame-export lines). Checks what must hold for every file:
//
//   - the frames do not depend on where the reads of the file split it;
//   - a frame export's frames carry the command byte 0x00 in front of the
//     line's frame, their raw bytes un-escape to exactly that frame, and a
//     beacon is 205 bytes long;
//   - every line that holds no frame is counted, and at most the first few
//     are named;
//   - a binary time stamp, where believed, is a well-formed reception time.
//
// Input: byte 0 chooses where the second read starts; the rest is the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "frame_router.h"
#include "kiss.h"
#include "frame_text_format.h"
#include "frame_text_reader.h"
#include "kiss_escape.h"
#include "kiss_log_reader.h"
#include "rx_time.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

struct Seen {
  kw::FrameKind kind;
  std::uint64_t offset;
  std::uint64_t length;
  std::string rxTime;
  std::vector<std::uint8_t> data;
  bool operator==(const Seen&) const = default;
};

struct Collect final : kw::FrameSink {
  bool text = false;
  std::vector<Seen> frames;
  void OnFrame(const kw::Frame& frame) override {
    const auto data = frame.Data();
    frames.push_back({frame.Kind, frame.Offset, frame.Length, std::string(frame.RxTime), {data.begin(), data.end()}});
    if (frame.Kind == kw::FrameKind::Timestamp && frame.Length == kw::kBinaryTimeStampLength) {
      if (auto time = kw::BinaryTimeStamp(data)) {
        Require(kw::LooksLikeRxTime(*time), "a believed binary stamp gives a reception time");
        Require(frame.RxTime == *time, "a believed binary stamp dates what follows");
      }
    }
    if (!text) {
      return;
    }
    Require(frame.Length >= 2 && frame.Command() == 0x00, "an export's frame has the data command byte");
    Require(frame.RawWhole(), "an export's frame is held whole");
    kw::FrameBuffer cells;
    kw::kiss::Unescaper unescaper(cells);
    unescaper.Begin();
    unescaper.Feed(frame.Raw);
    unescaper.End();
    Require(unescaper.Length() == frame.Length, "raw bytes un-escape to the frame's length");
    Require(std::equal(data.begin(), data.end(), cells.Data()), "raw bytes un-escape to the frame");
    Require(frame.Kind != kw::FrameKind::Beacon || frame.Length == 205, "a beacon is 205 bytes");
    Require(kw::LooksLikeRxTime(frame.RxTime), "an export's frame is dated by its line");
  }
};

struct Outcome {
  std::vector<Seen> frames;
  std::uint64_t badLines = 0;
  std::size_t problems = 0;
};

Outcome Read(std::span<const std::uint8_t> file, std::size_t split) {
  Outcome outcome;
  Collect sink;
  const kw::LogFormat format = kw::DetectLogFormat(file.first(std::min(file.size(), kw::kFormatProbeBytes)));
  if (format == kw::LogFormat::FrameText) {
    sink.text = true;
    kw::FrameRouter router;
    router.AddSink(sink);
    kw::FrameTextReader reader(router, "fuzz");
    reader.Feed(file.first(split));
    reader.Feed(file.subspan(split));
    reader.Finish();
    const std::uint64_t named = std::min<std::uint64_t>(reader.BadLines(), kw::FrameTextReader::kProblemsKept);
    if (std::find(file.begin(), file.end(), kw::kiss::FEND) == file.end()) {
      Require(reader.Problems().size() == named, "every bad line is counted, the first ones named");
    } else {
      // KISS data after the lines is said once, beyond the lines named.
      Require(reader.Problems().size() <= std::min<std::uint64_t>(reader.BadLines(), named + 1),
              "every bad line is counted, the first ones named");
    }
    outcome.badLines = reader.BadLines();
    outcome.problems = reader.Problems().size();
  } else if (format == kw::LogFormat::Kiss) {
    kw::KissLogReader reader;
    reader.AddSink(sink);
    reader.Feed(file.first(split));
    reader.Feed(file.subspan(split));
    reader.Finish();
  }
  outcome.frames = std::move(sink.frames);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const std::size_t split = file.empty() ? 0 : (static_cast<std::size_t>(data[0]) * 257) % (file.size() + 1);
  const Outcome whole = Read(file, file.size());
  const Outcome pieces = Read(file, split);
  Require(whole.frames == pieces.frames, "frames do not depend on how the reads split the file");
  Require(whole.badLines == pieces.badLines && whole.problems == pieces.problems,
          "bad lines do not depend on how the reads split the file");
  return 0;
}
