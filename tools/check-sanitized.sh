#!/usr/bin/env bash
# The test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (built with clang into build-sanitize/), then a bounded libFuzzer run of the
# reader, decoder and writers seeded with the sample and fixture logs.
# Usage: tools/check-sanitized.sh [fuzz seconds, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
tools/setup.sh clang libclang-rt-14-dev llvm-14 >/dev/null

if [[ ! -f build-sanitize/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKW_SANITIZE=address,undefined -DKW_FUZZ=ON -DKW_BUILD_BENCH=OFF -DKW_BUILD_UI=OFF >/dev/null
fi
cmake --build build-sanitize -j"$(nproc)" 2>&1 | { grep -v '^ninja: no work to do' || true; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && ctest --output-on-failure -j"$(nproc)")

corpus=build-sanitize/fuzz-corpus
mkdir -p "$corpus"
cp -n samples/*.kss tests/fixtures/*.kss "$corpus"/
echo "Fuzzing reader, decoder and writers for ${seconds} s ..."
build-sanitize/bin/kw_fuzz_decode -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix=build-sanitize/ "$corpus" 2>build-sanitize/fuzz.log \
  || { tail -n 60 build-sanitize/fuzz.log; exit 1; }
grep -E '^stat::number_of_executed_units|^Done' build-sanitize/fuzz.log || true
echo "Fuzzing found nothing."
