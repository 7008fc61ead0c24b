// Throughput of the hot paths on a simulated log held in memory: reading and
// decoding, the CSV lines (without and with the example limits checked), the
// HEX dump. bench/end_to_end.sh measures the
// command-line decoder on real files beside `cat`.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "beacon_decoder.h"
#include "beacon_simulator.h"
#include "csv_writer.h"
#include "event_json.h"
#include "hex_writer.h"
#include "kiss_log_reader.h"
#include "limit_evaluator.h"
#include "limits_file.h"

namespace {

// Built once, on the first call, and held for the whole process: a simulated log of at least 64u
// << 20 = 67,108,864 bytes. Each benchmark calls this before its timed loop, so the simulation is
// never timed.
const std::vector<std::uint8_t>& Log() {
  static const std::vector<std::uint8_t> log = [] {
    std::vector<std::uint8_t> bytes;
    kw::sim::BeaconSimulator simulator(kw::sim::SimOptions{});
    simulator.WriteAtLeast(64u << 20, kw::sim::AppendTo(bytes));
    return bytes;
  }();
  return log;
}

// A new reader per call, so no reader state carries over between iterations. Finish follows Feed
// so the reader can deal with the end of the bytes; the return value is the beacon count.
std::uint64_t ReadLog(kw::FrameSink& sink, kw::FrameSink* hex) {
  kw::KissLogReader reader;
  reader.AddSink(sink);
  if (hex != nullptr) {
    reader.AddSink(*hex);
  }
  reader.Feed(Log());
  reader.Finish();
  return reader.Stats().Beacons;
}

// Decodes beacons and drops every other frame kind. DoNotOptimize keeps the decoded values from
// being optimised away.
class DecodeOnly final : public kw::FrameSink {
 public:
  void OnFrame(const kw::Frame& frame) override {
    if (frame.Kind != kw::FrameKind::Beacon) {
      return;
    }
    kw::DecodeChannels(*frame.Cells, values_);
    benchmark::DoNotOptimize(values_);
  }

 private:
  // Reused for every beacon, so decoding allocates no record per frame.
  kw::ChannelValues values_{};
};

void BM_ReadAndDecode(benchmark::State& state) {
  const auto& log = Log();
  for (auto _ : state) {
    DecodeOnly sink;
    benchmark::DoNotOptimize(ReadLog(sink, nullptr));
  }
  // Every iteration reads the whole log, so throughput is reported in bytes of the log per second.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_ReadAndDecode)->Unit(benchmark::kMillisecond);

// The table, and, as kittiwake-decode --limits does, the limits checked on
// every beacon with their events as JSON lines.
class CsvSink final : public kw::FrameSink {
 public:
  // A null evaluator means no limits are checked; events is used only when an evaluator is given.
  CsvSink(kw::CsvWriter& csv, kw::limits::LimitEvaluator* evaluator, kw::TextOutput* events)
      : csv_(csv), evaluator_(evaluator), events_(events) {}
  void OnFrame(const kw::Frame& frame) override {
    if (frame.Kind != kw::FrameKind::Beacon) {
      return;
    }
    kw::DecodeChannels(*frame.Cells, values_);
    csv_.WriteRecord(frame.RxTime, values_);
    if (evaluator_ != nullptr) {
      // Cleared per beacon so only this beacon's events are written. The pre-increment numbers
      // records from 1.
      found_.clear();
      evaluator_->Evaluate(++record_, frame.RxTime, values_, found_);
      for (const auto& event : found_) {
        events_->Append(kw::limits::EventJson(event));
        events_->Append("\n");
      }
    }
  }

 private:
  kw::CsvWriter& csv_;
  kw::limits::LimitEvaluator* evaluator_;
  kw::TextOutput* events_;
  kw::ChannelValues values_{};
  std::int64_t record_ = 0;
  std::vector<kw::limits::LimitEvent> found_;
};

// A limits file that cannot be read throws and stops the benchmark, rather than letting it time an
// empty model.
kw::limits::LimitModel ExampleLimits() {
  auto read = kw::limits::ReadLimitsFile(KW_EXAMPLE_LIMITS);
  if (const auto* problem = std::get_if<kw::Problem>(&read)) {
    throw std::runtime_error(kw::Describe(*problem));
  }
  return std::get<kw::limits::LimitModel>(read);
}

void ReadDecodeAndCsv(benchmark::State& state, bool withLimits) {
  const auto& log = Log();
  // Read once, outside the timed loop; without limits the empty model is never handed to an
  // evaluator.
  const kw::limits::LimitModel model = withLimits ? ExampleLimits() : kw::limits::LimitModel{};
  std::string text;
  std::string eventText;
  for (auto _ : state) {
    text.clear();
    eventText.clear();
    kw::TextOutput out = kw::TextOutput::ToString(text);
    kw::TextOutput events = kw::TextOutput::ToString(eventText);
    // '.' as the decimal separator, the CSV writer's choice when no decimal comma is asked for.
    kw::CsvWriter csv(out, '.');
    std::optional<kw::limits::LimitEvaluator> evaluator;
    if (withLimits) {
      // Built anew each iteration from the same model, so the evaluator's construction is part of
      // what is timed.
      evaluator.emplace(model);
    }
    CsvSink sink(csv, evaluator ? &*evaluator : nullptr, &events);
    ReadLog(sink, nullptr);
    // Both commits sit inside the loop, so finishing the text counts toward the time.
    out.Commit();
    events.Commit();
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(eventText.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}

void BM_ReadDecodeAndCsv(benchmark::State& state) { ReadDecodeAndCsv(state, false); }
BENCHMARK(BM_ReadDecodeAndCsv)->Unit(benchmark::kMillisecond);

// Against the one above: the limits must cost under a tenth of its throughput.
void BM_ReadDecodeCsvAndLimits(benchmark::State& state) { ReadDecodeAndCsv(state, true); }
BENCHMARK(BM_ReadDecodeCsvAndLimits)->Unit(benchmark::kMillisecond);

// The HEX writer is the second sink, after DecodeOnly, so each beacon is decoded as well as
// dumped.
void BM_ReadAndHexDump(benchmark::State& state) {
  const auto& log = Log();
  std::string text;
  for (auto _ : state) {
    text.clear();
    kw::TextOutput out = kw::TextOutput::ToString(text);
    kw::HexDumpWriter hex(out);
    DecodeOnly sink;
    ReadLog(sink, &hex);
    out.Commit();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_ReadAndHexDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
