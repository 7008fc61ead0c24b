#!/usr/bin/env bash
# Decoding speed of other stations' files beside a KISS log of the same
# beacons: kittiwake-decode writes the CSV table to /dev/null from each
# format, pinned to one core, best of several runs. The ratio is beacons per
# second against the KISS log's.
# Usage: bench/formats.sh [beacons]   (default 232000: about 100 MB of text export)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null

beacons="${1:-232000}"
runs="${RUNS:-5}"
data=build/bench-data
mkdir -p "$data"
decode=build/bin/kittiwake-decode

best_of() {
  local best="" start end seconds
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    taskset -c 1 "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')
    if [[ -z "$best" ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
  done
  echo "$best"
}

printf '%-20s %10s %9s %12s %9s\n' format MB seconds beacons/s "x KISS"
kiss_rate=""
for format in kiss kiss-binary-stamps db-export db-export-v2 forwarder; do
  log="$data/formats-$beacons-$format"
  [[ -f "$log" ]] || build/bin/kittiwake-sim --seed 7 --beacons "$beacons" --format "$format" --out "$log"
  cat "$log" >/dev/null
  seconds=$(best_of "$decode" --quiet --csv /dev/null "$log")
  rate=$(awk -v n="$beacons" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }')
  [[ -n "$kiss_rate" ]] || kiss_rate=$rate
  printf '%-20s %10.1f %9s %12s %9.2f\n' "$format" "$(awk -v b="$(stat -c %s "$log")" 'BEGIN { print b / 1e6 }')" \
    "$seconds" "$rate" "$(awk -v r="$rate" -v k="$kiss_rate" 'BEGIN { print r / k }')"
done
