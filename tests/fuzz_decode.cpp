// libFuzzer target: any bytes as a log, through the reader, the decoder and
// all three writers. Besides crashes and sanitizer reports it checks what
// must hold for every input: the streamed HEX dump equals the one written
// from the kept frame list, and every CSV line has its 43 fields.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "csv_writer.h"
#include "hex_writer.h"
#include "beacon_decoder.h"
#include "kiss_log_reader.h"
#include "raw_frame_store.h"
#include "record_store.h"
#include "tlm_writer.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// Keeps every frame, as the window does, and decodes its beacons into the
// store; the HEX writer, a second sink of the same reader, sees the same
// frames, so the two dumps must match byte for byte.
class Keeper final : public kw::FrameSink {
 public:
  explicit Keeper(kw::RecordStore& store) : store_(store) {}
  void OnFrameBytes(std::span<const std::uint8_t> raw) override { frames.AppendBytes(raw); }
  void OnFrame(const kw::Frame& frame) override {
    frames.EndFrame();
    if (frame.Kind != kw::FrameKind::Beacon) {
      return;
    }
    if (kw::TelemetryRecord* record = store_.Append()) {
      record->RxTime.assign(frame.RxTime);
      record->BeaconText.assign(kw::BeaconTextOf(*frame.Cells));
      kw::DecodeChannels(*frame.Cells, record->Values);
    }
  }
  kw::RawFrameStore frames;

 private:
  kw::RecordStore& store_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the size of the pieces the log arrives in.
  const std::size_t piece = std::size_t{data[0]} + 1;
  std::span<const std::uint8_t> log(data + 1, size - 1);

  // Made once: a fresh store per input would spend the run allocating its
  // thousand slots. Every beacon overwrites all of its slot, so nothing
  // carries over from one input to the next.
  static kw::RecordStore store;
  store.Reset();
  Keeper keeper(store);
  const kw::RawFrameStore& frames = keeper.frames;

  std::string streamed;
  kw::TextOutput streamedOut = kw::TextOutput::ToString(streamed);
  kw::HexDumpWriter streamWriter(streamedOut);
  kw::KissLogReader reader;
  reader.AddSink(keeper);
  reader.AddSink(streamWriter);
  while (!log.empty()) {
    const std::size_t n = std::min(piece, log.size());
    reader.Feed(log.first(n));
    log = log.subspan(n);
  }
  reader.Finish();
  Require(streamedOut.Commit().Ok(), "streamedOut.Commit()");

  std::string csv;
  {
    kw::TextOutput out = kw::TextOutput::ToString(csv);
    kw::CsvWriter writer(out, ',');
    writer.WriteHeader(kw::TableCaptions());
    for (const kw::TelemetryRecord& record : store.Records()) {
      writer.WriteRecord(record.RxTime, record.Values);
    }
    Require(out.Commit().Ok(), "out.Commit()");
  }
  // A reception time is free text and may hold ";" or a line end itself;
  // apart from those, every line has exactly 43 fields.
  std::size_t freeText = 0;
  for (const kw::TelemetryRecord& record : store.Records()) {
    freeText += static_cast<std::size_t>(std::count(record.RxTime.begin(), record.RxTime.end(), ';'));
  }
  const auto fields = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), ';'));
  Require(fields == 43 * (static_cast<std::size_t>(store.RecordCount()) + 1) + freeText, "43 fields a line");

  std::string sheet;
  {
    kw::TextOutput out = kw::TextOutput::ToString(sheet);
    const kw::TelemetryRecord* last = store.RecordCount() > 0 ? &store.Slot(store.RecordCount()) : nullptr;
    kw::WriteTlmSheet(out, kw::TlmRowsFor(last, {}));
    Require(out.Commit().Ok(), "out.Commit()");
  }

  std::string dumped;
  {
    kw::TextOutput out = kw::TextOutput::ToString(dumped);
    kw::HexDumpWriter writer(out);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (kw::GetsHexLine(frames.Frame(i))) {
        writer.WriteLine(frames.Frame(i));
      }
    }
    Require(out.Commit().Ok(), "out.Commit()");
  }
  Require(dumped == streamed, "dumped == streamed");
  return 0;
}
