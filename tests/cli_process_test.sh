#!/usr/bin/env bash
# kittiwake-decode as a process: exit statuses, closed standard descriptors,
# descriptor names as outputs, logs that are not regular files, and signals
# part-way through an export.
# Usage: cli_process_test.sh DECODE SIM WORKDIR
set -uo pipefail
decode=$1 sim=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_status() {  # expected actual what
  [[ $2 == "$1" ]] || fail "$3: exit status $2, expected $1"
}

"$sim" --seed 3 --beacons 40 --out pass.kss || exit 1

# Bad usage is exit status 2 itself, not just any failure.
"$decode" 2>/dev/null; expect_status 2 $? "no logs"
"$decode" --frobnicate pass.kss 2>/dev/null; expect_status 2 $? "unknown option"
"$decode" --csv same.out --hex same.out pass.kss 2>/dev/null; expect_status 2 $? "one file for two outputs"
"$decode" --csv - --hex /dev/stdout pass.kss >twice.out 2>/dev/null; expect_status 2 $? "standard output twice"
[[ ! -e same.out ]] || fail "a refused run wrote same.out"

# Closed standard descriptors: the summary must not land in an output.
"$decode" --csv closed-err.csv --hex closed-err.hex pass.kss 2>&-
expect_status 0 $? "with standard error closed"
head -c 5 closed-err.csv | grep -q '^time;' || fail "line 1 of the CSV is not its header with 2>&-"
"$decode" --csv closed-both.csv --hex closed-both.hex pass.kss >&- 2>&-
expect_status 0 $? "with standard output and error closed"
head -c 5 closed-both.csv | grep -q '^time;' || fail "line 1 of the CSV is not its header with >&- 2>&-"
grep -q 'frames\|written' closed-both.hex && fail "a message landed in the HEX dump"

# Appending through a name of standard output keeps what was there.
echo "earlier" > all.csv
"$decode" --quiet --csv /dev/stdout pass.kss >> all.csv
expect_status 0 $? "--csv /dev/stdout >> all.csv"
[[ $(head -n 1 all.csv) == earlier ]] || fail "/dev/stdout replaced all.csv instead of appending"
[[ $(wc -l < all.csv) -eq 42 ]] || fail "all.csv has $(wc -l < all.csv) lines, expected 1 + 1 + 40"
"$decode" --csv /dev/fd/1 --hex notes.hex pass.kss > fd1.csv 2>notes.err
grep -q 'has been written' fd1.csv && fail "a note landed in the table written to /dev/fd/1"
grep -q 'notes.hex has been written' notes.err || fail "the notes did not go to standard error"

# The same for a live session from standard input, written line by line.
echo "earlier" > live-all.csv
"$decode" --quiet --csv /dev/stdout - < pass.kss >> live-all.csv
expect_status 0 $? "live: --csv /dev/stdout >> live-all.csv"
[[ $(head -n 1 live-all.csv) == earlier ]] || fail "live: /dev/stdout emptied live-all.csv instead of appending"
[[ $(wc -l < live-all.csv) -eq 42 ]] || fail "live-all.csv has $(wc -l < live-all.csv) lines, expected 1 + 1 + 40"

# Signals part-way: the log is a FIFO nobody writes to, so the decoder waits
# in the middle of its run with its temporary files open.
set -m  # background jobs keep SIGINT as it is (and report how they ended)
for signal in INT TERM HUP; do
  rm -f stuck.kss && mkfifo stuck.kss
  "$decode" --csv "sig-$signal.csv" --hex "sig-$signal.hex" stuck.kss 2>/dev/null &
  pid=$!
  for _ in $(seq 100); do
    compgen -G ".sig-$signal.csv.kw-tmp-*" >/dev/null && break
    sleep 0.05
  done
  compgen -G ".sig-$signal.csv.kw-tmp-*" >/dev/null || fail "SIG$signal: no temporary file while running"
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  expect_status $((128 + $(kill -l "$signal"))) "$status" "SIG$signal"
  leftovers=$(compgen -G ".sig-$signal.*" || true)
  [[ -z $leftovers ]] || fail "SIG$signal left $leftovers"
done
set +m
rm -f stuck.kss

# SIGPIPE: the reader of the table goes away early.
"$sim" --seed 4 --beacons 20000 --out big.kss || exit 1
"$decode" --csv - --hex pipe.hex big.kss 2>/dev/null | head -c 100 >/dev/null
expect_status 141 "${PIPESTATUS[0]}" "SIGPIPE"
leftovers=$(compgen -G ".pipe.hex.*" || true)
[[ -z $leftovers && ! -e pipe.hex ]] || fail "SIGPIPE left ${leftovers:-pipe.hex}"

# Logs that are not regular files: a named pipe is read when named on
# purpose, a device is refused by name and reason.
"$decode" --quiet --csv file.csv pass.kss
rm -f piped.kss && mkfifo piped.kss
cat pass.kss > piped.kss &
"$decode" --quiet --csv fifo.csv piped.kss; expect_status 0 $? "a named pipe as a log"
wait
cmp -s file.csv fifo.csv || fail "the table from a named pipe differs from the file's"
"$decode" --csv null.csv /dev/null 2>null.err; expect_status 1 $? "a device as a log"
grep -q '/dev/null could not be read: not a regular file' null.err || fail "no reason for /dev/null: $(cat null.err)"
rm -f piped.kss

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all process checks passed"
