// One channel of a whole archive in 1000 buckets, as a chart of the range
// asks for it: on the SQLite archive of a million beacons that
// bench/archive_bench.sh builds, named by KW_BENCH_ARCHIVE:
//   KW_BENCH_ARCHIVE=build/bench-data/archive-bench.sqlite build/bin/kw_samples_bench
// Each channel lies at another place in a beacon's row, so the first, a
// middle and the last channel are measured.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "archive.h"
#include "channel_samples.h"

namespace {

kw::archive::Archive& BenchArchive() {
  static const std::unique_ptr<kw::archive::Archive> archive = [] {
    const char* path = std::getenv("KW_BENCH_ARCHIVE");
    return kw::archive::Archive::Open(kw::archive::ParseArchiveLocation(path != nullptr ? path : ""),
                                      kw::archive::Archive::Access::Read);
  }();
  return *archive;
}

void ChannelSamples(benchmark::State& state) {
  kw::archive::Archive& archive = BenchArchive();
  const int channel = static_cast<int>(state.range(0));
  std::int64_t beacons = 0;
  for (auto _ : state) {
    const auto samples = kw::archive::ReadChannelSamples(archive.Connection(), channel, {}, 1000);
    beacons = 0;
    for (const auto& bucket : samples.Buckets) {
      beacons += bucket.Count;
    }
    benchmark::DoNotOptimize(beacons);
  }
  state.counters["beacons"] = static_cast<double>(beacons);
}
BENCHMARK(ChannelSamples)->Arg(0)->Arg(22)->Arg(41)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
