#!/usr/bin/env bash
# The mission server's inbox under load: 50 stations posting 1,000 frames a
# second in all for 10 s (bench/post_load.py), into SQLite and into a
# PostgreSQL server of its own (started by tests/archive/with_postgres.sh,
# with fsync on as in service). The archives stay under build/bench-data/.
# Usage: bench/post_bench.sh [RATE [STATIONS [SECONDS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null

rate="${1:-1000}" stations="${2:-50}" seconds="${3:-10}"
data="$PWD/build/bench-data"
mkdir -p "$data"
archive="$PWD/build/bin/kittiwake-archive"
sample="$PWD/samples/pass-a.kss"

# Serves DB on a free port while post_load.py runs against it.
run() {
  local db=$1 err port pid
  err=$(mktemp)
  "$archive" serve --db "$db" --listen 127.0.0.1:0 2>"$err" &
  pid=$!
  for _ in $(seq 600); do
    port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$err")
    [[ -n "$port" ]] && break
    sleep 0.1
  done
  python3 bench/post_load.py "$archive" "$db" "$port" "$sample" "$rate" "$stations" "$seconds"
  kill -TERM "$pid"
  wait "$pid"
  rm -f "$err"
}

echo "SQLite:"
rm -f "$data/post-bench.sqlite"*
run "$data/post-bench.sqlite"
echo "PostgreSQL:"
export -f run
export archive sample rate stations seconds
KW_PG_FSYNC=on tests/archive/with_postgres.sh bash -c 'run "$KW_TEST_PG_URL"'
