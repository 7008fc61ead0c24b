#!/usr/bin/env bash
# Measures kittiwake-archive on a simulated log of N beacons (default
# 1,000,000): import into a new archive, the same import again (nothing new),
# and the CSV export of every beacon beside kittiwake-decode writing the same
# table from the log; into SQLite and into a PostgreSQL server of its own
# (started by tests/archive/with_postgres.sh, with fsync on as in service).
# Wall time and peak memory of each job, then the window on the whole range
# (kw_archive_window_bench). The data stay under build/bench-data/.
# Usage: bench/archive_bench.sh [beacons]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null

beacons="${1:-1000000}"
data="$PWD/build/bench-data"
mkdir -p "$data"
bin="$PWD/build/bin"
log="$data/archive-${beacons}.kss"
[[ -f "$log" ]] || "$bin/kittiwake-sim" --seed 7 --beacons "$beacons" --out "$log"
cat "$log" >/dev/null  # into the page cache

# One run: wall seconds and peak MiB.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$data/time.out" -f '%M' "$@" >/dev/null 2>"$data/err.out" ||
    { cat "$data/err.out"; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v kib="$(cat "$data/time.out")" 'BEGIN { printf "%.2f %.0f", ns / 1e9, kib / 1024 }'
}
report() {
  read -r s mib <<<"$2"
  awk -v job="$1" -v s="$s" -v mib="$mib" -v n="$beacons" \
    'BEGIN { printf "%-34s %8.2f s %10.0f beacons/s %6d MiB\n", job, s, n / s, mib }'
}

echo "$beacons beacons, $(stat -c %s "$log") bytes of log; load: $(cut -d' ' -f1-3 /proc/loadavg)"
report "kittiwake-decode --csv file" "$(measure "$bin/kittiwake-decode" --quiet --csv "$data/decode.csv" "$log")"

db="$data/archive-bench.sqlite"
rm -f "$db" "$db-journal" "$db-wal" "$db-shm"
report "sqlite: import (new archive)" "$(measure "$bin/kittiwake-archive" import --db "$db" --station BENCH "$log")"
report "sqlite: import again" "$(measure "$bin/kittiwake-archive" import --db "$db" --station BENCH "$log")"
report "sqlite: export --csv file" "$(measure "$bin/kittiwake-archive" export --db "$db" --csv "$data/archive.csv")"
cmp -s "$data/decode.csv" "$data/archive.csv" && echo "  (the two tables are the same bytes)"
echo "  archive file: $(($(stat -c %s "$db") / 1048576)) MiB"
echo "window on the whole range (kw_archive_window_bench):"
KW_BENCH_ARCHIVE="$db" QT_QPA_PLATFORM=offscreen "$bin/kw_archive_window_bench" 2>&1 |
  grep -E 'msecs per iteration|records on view|peak memory' | sed 's/^/  /'
if [[ -x "$bin/kw_samples_bench" ]]; then
  echo "one channel of the whole range in 1000 buckets (kw_samples_bench, median of 5):"
  KW_BENCH_ARCHIVE="$db" "$bin/kw_samples_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
    grep -E '_median ' | sed 's/^/  /'
fi
rm -f "$db" "$db-wal" "$db-shm"

if [[ "${SKIP_POSTGRES:-}" != 1 ]]; then
  KW_PG_FSYNC=on tests/archive/with_postgres.sh bash -c '
    set -euo pipefail
    '"$(declare -f measure report)"'
    data='"$data"' bin='"$bin"' log='"$log"' beacons='"$beacons"'
    report "postgresql: import (new archive)" "$(measure "$bin/kittiwake-archive" import --db "$KW_TEST_PG_URL" --station BENCH "$log")"
    report "postgresql: import again" "$(measure "$bin/kittiwake-archive" import --db "$KW_TEST_PG_URL" --station BENCH "$log")"
    report "postgresql: export --csv file" "$(measure "$bin/kittiwake-archive" export --db "$KW_TEST_PG_URL" --csv "$data/archive-pg.csv")"
    cmp -s "$data/decode.csv" "$data/archive-pg.csv" && echo "  (the two tables are the same bytes)"
  '
fi
rm -f "$data/decode.csv" "$data/archive.csv" "$data/archive-pg.csv"
