#!/usr/bin/env bash
# Measures kittiwake-decode on simulated logs beside `cat LOG > /dev/null` on
# the same file in the same run: reading alone, the CSV table and the HEX dump,
# each written to /dev/null (the decoder's own work) and to a file (with the
# system's cost of writing, shown by `cat LOG > file`), pinned to one core,
# best of several runs, with the peak memory of each. The reader and decoder
# without any output are measured in memory by build/bin/kw_bench.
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
  report "cat >/dev/null" "$cat_s" "$cat_kib"
  read -r s kib < <(measure sh -c "cat '$log' > '$data/out.copy'")
  report "cat >file" "$s" "$kib"
  rm -f "$data/out.copy"
  read -r s kib < <(measure "$decode" --quiet --tlm "$data/out.tlm" "$log")
  report "--tlm (reads all)" "$s" "$kib"
  read -r s kib < <(measure "$decode" --quiet --csv /dev/null "$log")
  report "--csv /dev/null" "$s" "$kib"
  read -r s kib < <(measure "$decode" --quiet --csv "$data/out.csv" "$log")
  report "--csv file" "$s" "$kib"
  # Of that, the wait for the finished file to reach the disk before it is
  # renamed into place (fsync of the file and its folder), from one traced run.
  if command -v strace >/dev/null; then
    strace -f -e trace=fsync -T -o "$data/fsync.trace" "$decode" --quiet --csv "$data/out.csv" "$log" >/dev/null 2>&1
    s=$(awk -F'<' '/fsync/ { sub(/>.*/, "", $NF); total += $NF } END { printf "%.4f", total }' "$data/fsync.trace")
    report "  of which fsync" "$s" 0
  fi
  read -r s kib < <(measure "$decode" --quiet --hex /dev/null "$log")
  report "--hex /dev/null" "$s" "$kib"
  read -r s kib < <(measure "$decode" --quiet --hex "$data/out.hex" "$log")
  report "--hex file" "$s" "$kib"
  rm -f "$data/out.csv" "$data/out.hex" "$data/out.tlm"
done
