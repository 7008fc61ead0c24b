// libFuzzer target: any bytes as one to four logs read in a row, through the
// reader, the session's store, the three writers and the output naming.
// Besides crashes and sanitizer reports it checks what must hold for every
// input against a plain model of the framing rules written here from the
// description of the format, not from the reader's code:
//
//   - frames, beacons, time-stamp frames and skipped bytes of every log;
//   - the reception time of every stored beacon, carried from log to log;
//   - the store: at most 1000 records, the rest counted as left out;
//   - the HEX dump streamed from the reader equals the one written from the
//     kept frames, one line per frame that is not a time stamp;
//   - every CSV value in the 0.00 pattern with the chosen decimal separator;
//   - output names: never the log itself, the extension as asked, the folder
//     kept; temporary names within one file name's limit.
//
// Input: byte 0 = number of logs - 1 (bits 0-1), decimal comma (bit 2);
// byte 1 = size of the pieces the logs are fed in, minus one; byte 2 from
// 0xF0 on = the last log repeated 128 to 2048 times (so that a short input
// can fill the store); the next (logs - 1) bytes place the cuts between the logs; the
// rest is the logs' bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "csv_writer.h"
#include "hex_writer.h"
#include "kiss.h"
#include "kiss_log_reader.h"
#include "output_path.h"
#include "telemetry_session.h"
#include "temporary_file.h"
#include "tlm_writer.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

constexpr std::uint8_t kFend = 0xC0;
constexpr std::uint8_t kFesc = 0xDB;
constexpr std::uint8_t kTfend = 0xDC;
constexpr std::uint8_t kTfesc = 0xDD;
constexpr std::uint8_t kTimestampCommand = 0x09;
constexpr std::size_t kBeaconLength = 205;
constexpr std::size_t kRxTimeLength = 19;
constexpr std::size_t kMaxFedBytes = std::size_t{512} << 10;

// The model and the checks are the harness's own: their branches tell the
// fuzzer nothing about the code under test and would only slow it down.
#define KW_NOT_COVERED __attribute__((no_sanitize("coverage")))

// The format as its description tells it: bytes before the first FEND are
// skipped; a FEND closes the open frame, and the next byte (FEND or not)
// opens the next one; a frame open at the end is cut off but counts.
struct Model {
  std::uint64_t Frames = 0;
  std::uint64_t Beacons = 0;
  std::uint64_t Timestamps = 0;
  std::uint64_t Skipped = 0;
  std::uint64_t HexLines = 0;
  std::string RxTime;                    // carried from log to log
  std::vector<std::string> BeaconTimes;  // of every beacon, in order

  KW_NOT_COVERED void Log(std::span<const std::uint8_t> bytes) {
    Frames = Beacons = Timestamps = Skipped = 0;
    enum { Start, Skipping, InFrame, AfterFrame } state = Start;
    std::vector<std::uint8_t> raw;
    for (const std::uint8_t b : bytes) {
      switch (state) {
        case Start:
          state = b == kFend ? InFrame : Skipping;
          Skipped += b == kFend ? 0 : 1;
          break;
        case Skipping:
          state = b == kFend ? AfterFrame : Skipping;
          Skipped += b == kFend ? 0 : 1;
          break;
        case InFrame:
          if (b == kFend) {
            Close(raw);
            state = AfterFrame;
          } else {
            raw.push_back(b);
          }
          break;
        case AfterFrame:
          if (b != kFend) {
            raw.push_back(b);
          }
          state = InFrame;
          break;
      }
    }
    if (state == InFrame) {
      Close(raw);
    }
  }

 private:
  KW_NOT_COVERED void Close(std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == kFesc && i + 1 < raw.size() && raw[i + 1] == kTfend) {
        data.push_back(kFend);
        ++i;
      } else if (raw[i] == kFesc && i + 1 < raw.size() && raw[i + 1] == kTfesc) {
        data.push_back(kFesc);
        ++i;
      } else {
        data.push_back(raw[i]);
      }
    }
    raw.clear();
    ++Frames;
    if (!data.empty() && data[0] == kTimestampCommand) {
      ++Timestamps;
      RxTime.assign(data.begin() + 1,
                    data.begin() + 1 + static_cast<std::ptrdiff_t>(std::min(data.size() - 1, kRxTimeLength)));
      return;
    }
    ++HexLines;
    if (data.size() == kBeaconLength) {
      ++Beacons;
      BeaconTimes.push_back(RxTime);
    }
  }
};

KW_NOT_COVERED bool IsValueText(std::string_view text, char separator) {
  if (!text.empty() && text.front() == '-') {
    text.remove_prefix(1);
  }
  if (text.size() < 4 || text[text.size() - 3] != separator) {
    return false;
  }
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(text.substr(0, text.size() - 3)) && digits(text.substr(text.size() - 2));
}

// One writer for all records checked: it carries a half-MiB cache, too
// much to make anew for each.
KW_NOT_COVERED void CheckCsvRecord(kw::CsvWriter& writer, kw::TextOutput& out, const std::string& text,
                                   const kw::TelemetryRecord& record, char separator) {
  const std::size_t before = text.size();
  writer.WriteRecord(record.RxTime, record.Values);
  out.Flush();
  const std::string_view line = std::string_view(text).substr(before);
  Require(line.size() > record.RxTime.size() + 2 && line.substr(0, record.RxTime.size()) == record.RxTime &&
              line[record.RxTime.size()] == ';' && line.substr(line.size() - 2) == "\r\n",
          "CSV line: reception time first, CR LF last");
  std::string_view values = line.substr(record.RxTime.size() + 1, line.size() - record.RxTime.size() - 3);
  int fields = 0;
  while (!values.empty()) {
    const std::size_t end = values.find(';');
    Require(end != std::string_view::npos, "every CSV field ends in ';'");
    Require(IsValueText(values.substr(0, end), separator), "CSV values in the 0.00 pattern");
    values.remove_prefix(end + 1);
    ++fields;
  }
  Require(fields == kw::kChannelCount, "42 values a line");
}

void CheckNaming(std::span<const std::uint8_t> bytes) {
  const std::string path(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 300));
  if (path.find('\0') != std::string::npos) {
    return;
  }
  for (const std::string_view extension : {".csv", ".tlm", ".hex", ".bmp"}) {
    const std::string output = kw::DeriveOutputPath(path, extension);
    Require(output != path, "an output never takes its log's name");
    Require(output.size() >= extension.size() && output.substr(output.size() - extension.size()) == extension,
            "the output has the extension asked for");
    const std::size_t slash = path.rfind('/');
    Require(slash == std::string::npos || output.compare(0, slash + 1, path, 0, slash + 1) == 0,
            "the output stays in the log's folder");
  }
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string temporary = kw::TemporaryNameFor(name, 4194304, 255);
  Require(temporary.size() <= 255 && temporary.front() == '.', "temporary names fit and are hidden");
  Require(temporary.size() >= 16 && temporary.substr(temporary.size() - 15) == ".kw-tmp-4194304",
          "temporary names name their process");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const std::size_t logCount = (data[0] & 3u) + 1;
  const char separator = (data[0] & 4u) != 0 ? ',' : '.';
  const std::size_t piece = std::size_t{data[1]} + 1;
  // Only a few inputs fill the store: they cost a thousand beacons each.
  std::size_t repeats = data[2] >= 0xF0 ? std::size_t{data[2] - 0xEFu} * 128 : 1;
  std::span<const std::uint8_t> rest(data + 3, size - 3);
  if (rest.size() < logCount - 1) {
    return 0;
  }
  std::vector<std::span<const std::uint8_t>> logs;
  {
    std::span<const std::uint8_t> cuts = rest.first(logCount - 1);
    rest = rest.subspan(logCount - 1);
    std::size_t start = 0;
    for (const std::uint8_t cut : cuts) {
      const std::size_t end = std::max(start, rest.size() * cut / 255);
      logs.push_back(rest.subspan(start, end - start));
      start = end;
    }
    logs.push_back(rest.subspan(start));
  }
  const std::size_t lastSize = std::max<std::size_t>(logs.back().size(), 1);
  repeats = std::min(repeats, kMaxFedBytes / lastSize + 1);

  kw::TelemetrySession session;
  session.StartOpen();
  std::string streamed;
  kw::TextOutput streamedOut = kw::TextOutput::ToString(streamed);
  kw::HexDumpWriter streamWriter(streamedOut);
  kw::KissLogReader reader;
  reader.AddSink(session.Sink());
  reader.AddSink(streamWriter);
  Model model;
  std::uint64_t hexLines = 0;
  std::vector<std::uint8_t> repeated;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    std::span<const std::uint8_t> log = logs[i];
    if (i + 1 == logs.size() && repeats > 1) {
      for (std::size_t r = 0; r < repeats; ++r) {
        repeated.insert(repeated.end(), log.begin(), log.end());
      }
      log = repeated;
    }
    model.Log(log);
    hexLines += model.HexLines;
    model.HexLines = 0;
    reader.ResetStats();
    while (!log.empty()) {
      const std::size_t n = std::min(piece, log.size());
      reader.Feed(log.first(n));
      log = log.subspan(n);
    }
    reader.Finish();
    const kw::ReadStats& stats = reader.Stats();
    Require(stats.Frames == model.Frames, "frames counted as the model counts them");
    Require(stats.Beacons == model.Beacons, "beacons counted as the model counts them");
    Require(stats.TimestampFrames == model.Timestamps, "time-stamp frames counted as the model counts them");
    Require(stats.BytesSkipped == model.Skipped, "skipped bytes counted as the model counts them");
    Require(reader.RxTime() == model.RxTime, "the reception time carries over");
  }
  Require(streamedOut.Commit().Ok(), "streamed HEX commit");

  const kw::RecordStore& store = session.Store();
  const auto beacons = static_cast<std::int64_t>(model.BeaconTimes.size());
  Require(store.RecordCount() == std::min<std::int64_t>(beacons, kw::RecordStore::kMaxRecords),
          "every beacon stored up to 1000");
  Require(store.BeaconsLeftOut() == std::max<std::int64_t>(0, beacons - kw::RecordStore::kMaxRecords),
          "the beacons beyond 1000 counted as left out");
  for (std::int32_t i = 1; i <= store.RecordCount(); ++i) {
    Require(store.Slot(i).RxTime == model.BeaconTimes[static_cast<std::size_t>(i - 1)],
            "each record has the reception time of the time stamp before it");
  }
  // The 0.00 pattern: the first and last few records suffice, the writer
  // keeps no state between records beyond what it caches by value.
  {
    std::string text;
    kw::TextOutput out = kw::TextOutput::ToString(text);
    kw::CsvWriter writer(out, separator);
    for (std::int32_t i = 1; i <= store.RecordCount(); i = i < 8 ? i + 1 : std::max(i + 1, store.RecordCount() - 4)) {
      CheckCsvRecord(writer, out, text, store.Slot(i), separator);
    }
    Require(out.Commit().Ok(), "CSV commit");
  }

  std::string sheet;
  {
    kw::TextOutput out = kw::TextOutput::ToString(sheet);
    const kw::TelemetryRecord* last = store.RecordCount() > 0 ? &store.Slot(store.RecordCount()) : nullptr;
    kw::FormatOptions format;
    format.DecimalSeparator = separator;
    kw::WriteTlmSheet(out, kw::TlmRowsFor(last, format));
    Require(out.Commit().Ok(), "TLM commit");
    Require(std::count(sheet.begin(), sheet.end(), '\n') == 24, "a sheet has 24 lines");
  }

  std::string dumped;
  {
    kw::TextOutput out = kw::TextOutput::ToString(dumped);
    kw::HexDumpWriter writer(out);
    const kw::RawFrameStore& frames = session.Frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (kw::GetsHexLine(frames.Frame(i))) {
        writer.WriteLine(frames.Frame(i));
      }
    }
    Require(out.Commit().Ok(), "HEX commit");
  }
  Require(dumped == streamed, "the streamed HEX dump equals the kept one");
  Require(static_cast<std::uint64_t>(std::count(dumped.begin(), dumped.end(), '\n')) == hexLines,
          "a HEX line for every frame but the time stamps");

  CheckNaming(logs.front());
  return 0;
}
