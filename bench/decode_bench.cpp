// Throughput of the hot paths on a simulated log held in memory: reading and
// decoding, the CSV lines, the HEX dump. bench/end_to_end.sh measures the
// command-line decoder on real files beside `cat`.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "beacon_decoder.h"
#include "beacon_simulator.h"
#include "csv_writer.h"
#include "hex_writer.h"
#include "kiss_log_reader.h"

namespace {

const std::vector<std::uint8_t>& Log() {
  static const std::vector<std::uint8_t> log = [] {
    std::vector<std::uint8_t> bytes;
    kw::sim::BeaconSimulator simulator(kw::sim::SimOptions{});
    simulator.WriteAtLeast(64u << 20, kw::sim::AppendTo(bytes));
    return bytes;
  }();
  return log;
}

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
  kw::ChannelValues values_{};
};

void BM_ReadAndDecode(benchmark::State& state) {
  const auto& log = Log();
  for (auto _ : state) {
    DecodeOnly sink;
    benchmark::DoNotOptimize(ReadLog(sink, nullptr));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_ReadAndDecode)->Unit(benchmark::kMillisecond);

class CsvSink final : public kw::FrameSink {
 public:
  explicit CsvSink(kw::CsvWriter& csv) : csv_(csv) {}
  void OnFrame(const kw::Frame& frame) override {
    if (frame.Kind != kw::FrameKind::Beacon) {
      return;
    }
    kw::DecodeChannels(*frame.Cells, values_);
    csv_.WriteRecord(frame.RxTime, values_);
  }

 private:
  kw::CsvWriter& csv_;
  kw::ChannelValues values_{};
};

void BM_ReadDecodeAndCsv(benchmark::State& state) {
  const auto& log = Log();
  std::string text;
  for (auto _ : state) {
    text.clear();
    kw::TextOutput out = kw::TextOutput::ToString(text);
    kw::CsvWriter csv(out, '.');
    CsvSink sink(csv);
    ReadLog(sink, nullptr);
    out.Commit();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_ReadDecodeAndCsv)->Unit(benchmark::kMillisecond);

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
