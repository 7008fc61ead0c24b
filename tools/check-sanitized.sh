#!/usr/bin/env bash
# The test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (built with clang into build-sanitize/, every library instrumented for the
# fuzzer's coverage too), then a bounded libFuzzer run of each fuzz target
# from its seeds in tests/fuzz-corpus/.
# Usage: tools/check-sanitized.sh [fuzz seconds in all, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
tools/setup.sh clang libclang-rt-14-dev llvm-14 >/dev/null

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$(nproc)" 2>&1 | { grep -v '^ninja: no work to do' || true; }

ctest --preset sanitize -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Most of the time for the reader, decoder and writers; other stations'
# formats and the settings lines are smaller worlds.
for target in decode formats settings live; do
  case $target in
    decode) share=$((seconds * 4 / 6)) ;;
    formats) share=$((seconds / 6)) ;;
    live) share=$((seconds / 6)) ;;  # on top: the live path's streams
    *) share=$((seconds - seconds * 4 / 6 - seconds / 6)) ;;
  esac
  corpus=build-sanitize/fuzz-corpus/$target
  mkdir -p "$corpus"
  cp -n tests/fuzz-corpus/"$target"/* "$corpus"/
  echo "Fuzzing $target for ${share} s ..."
  build-sanitize/bin/kw_fuzz_"$target" -max_total_time="$share" -max_len=65536 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix=build-sanitize/"$target"- "$corpus" 2>build-sanitize/fuzz-"$target".log \
    || { tail -n 60 build-sanitize/fuzz-"$target".log; exit 1; }
  grep -E '^stat::number_of_executed_units|^Done' build-sanitize/fuzz-"$target".log || true
done
echo "Fuzzing found nothing."
