#!/usr/bin/env bash
# Measures kittiwake-decode on simulated logs beside `cat LOG > /dev/null` on
# the same file in the same run: reading and decoding alone, the CSV table,
# the HEX dump, each pinned to one core, best of several runs, with the peak
# memory of each.
# Usage: bench/end_to_end.sh [size in MiB ...]   (default: 100 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null

sizes=("$@")
((${#sizes[@]} > 0)) || sizes=(100 1024)
runs="${RUNS:-5}"
data=build/bench-data
mkdir -p "$data"
decode=build/bin/kittiwake-decode

# Best wall time (s) and largest peak memory (KiB) over $runs runs of a command.
measure() {
  local best="" peak=0 start end seconds kib
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -o "$data/time.out" -f '%M' taskset -c 1 "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')
    read -r kib <"$data/time.out"
    if [[ -z "$best" ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
    ((kib > peak)) && peak=$kib
  done
  echo "$best $peak"
}

printf '%-8s %-22s %9s %10s %9s %10s\n' log job seconds MB/s "x cat" "peak MiB"
for mib in "${sizes[@]}"; do
  log="$data/sim-${mib}M.kss"
  [[ -f "$log" ]] || build/bin/kittiwake-sim --seed 7 --size "${mib}M" --out "$log"
  bytes=$(stat -c %s "$log")
  cat "$log" >/dev/null  # into the page cache, as for every job after it
  read -r cat_s cat_kib < <(measure sh -c "cat '$log' > /dev/null")
  report() {
    local job=$1 s=$2 kib=$3
    awk -v job="$job" -v s="$s" -v kib="$kib" -v bytes="$bytes" -v cat="$cat_s" -v mib="$mib" 'BEGIN {
      printf "%-8s %-22s %9.3f %10.0f %9.2f %10.1f\n", mib "M", job, s, bytes / s / 1e6, s / cat, kib / 1024 }'
  }
  report "cat" "$cat_s" "$cat_kib"
  read -r s kib < <(measure "$decode" --quiet --tlm "$data/out.tlm" "$log")
  report "read+decode" "$s" "$kib"
  read -r s kib < <(measure "$decode" --quiet --csv "$data/out.csv" "$log")
  report "--csv" "$s" "$kib"
  read -r s kib < <(measure "$decode" --quiet --hex "$data/out.hex" "$log")
  report "--hex" "$s" "$kib"
  rm -f "$data/out.csv" "$data/out.hex" "$data/out.tlm"
done
