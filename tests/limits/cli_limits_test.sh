#!/usr/bin/env bash
# kittiwake-decode --limits on a simulated log that crosses the example
# limits: the events it writes, that the table, the sheet and the dump stay
# byte for byte what they are without limits, and how bad limit options and
# files are refused.
# Usage: cli_limits_test.sh DECODE SIM LIMITS WORKDIR
set -uo pipefail
decode=$1 sim=$2 limits=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_status() {  # expected actual what
  [[ $2 == "$1" ]] || fail "$3: exit status $2, expected $1"
}
# Debian's own interpreter: a python3 earlier on PATH may be anything.
python=/usr/bin/python3

# Seed 2: the battery's sag starts in sunlight and ends in eclipse.
"$sim" --seed 2 --anomalies --beacons 200 --out troubled.kss || exit 1

"$decode" --limits "$limits" --events - troubled.kss > events.jsonl 2> summary.err
expect_status 0 $? "--events -"
grep -q '{' summary.err && fail "an event went to standard error"

# What the simulator was told to do must show: the battery into red and out
# again, the eclipse set taking over, and a reboot with its uptime reset on
# one record; every line the same keys in the same order.
"$python" - events.jsonl <<'PY' || fail "the events are not what the troubled log holds"
import json, sys
keys = ["time", "record", "channel", "column", "event", "state", "from", "value", "previous", "bound", "set"]
events = []
for line in open(sys.argv[1], encoding="utf-8"):
    event = json.loads(line)
    assert list(event) == keys, list(event)
    events.append(event)
battery = [(e["event"], e["state"], e["set"]) for e in events if e["column"] == "thres_1_batt"]
assert ("enter", "red-low", "default") in battery, battery
assert battery[-1][:2] == ("leave", "nominal") and battery[-1][2] == "eclipse", battery
red = next(e for e in events if e["state"] == "red-low")
assert red["value"] < red["bound"] == 3.55 and red["from"] == "yellow-low", red
assert isinstance(red["record"], int) and len(red["time"]) == 19, red
reboot = [e for e in events if e["event"] == "reboot"]
assert len(reboot) == 1 and reboot[0]["value"] == reboot[0]["previous"] + 1, reboot
reset = [e for e in events if e["event"] == "reset"]
assert [e["channel"] for e in reset] == ["Uptime"] and reset[0]["record"] == reboot[0]["record"], reset
assert all(isinstance(e["value"], int) for e in reboot + reset)
records = [e["record"] for e in events]
assert records == sorted(records), records
PY

# The other outputs, with and without limits, byte for byte.
"$decode" -q --csv plain.csv --tlm plain.tlm --record 80 --hex plain.hex troubled.kss || fail "plain run"
"$decode" -q --limits "$limits" --events file.jsonl --csv lim.csv --tlm lim.tlm --record 80 --hex lim.hex \
  troubled.kss || fail "run with limits"
for ext in csv tlm hex; do
  cmp -s "plain.$ext" "lim.$ext" || fail "the .$ext differs with limits"
done
cmp -s events.jsonl file.jsonl || fail "the events file differs from the events on standard output"
# The table on standard output stays alone there.
"$decode" -q --limits "$limits" --events side.jsonl --csv - troubled.kss > stdout.csv
cmp -s plain.csv stdout.csv || fail "the table on standard output differs with limits"

# --events alone writes no table, sheet or dump beside the log.
[[ -e troubled.csv || -e troubled.tlm || -e troubled.hex ]] && fail "--events alone wrote the default outputs"

# Bad usage (2) and bad limits files (1); no output is left behind.
"$decode" --events x.jsonl troubled.kss 2>/dev/null; expect_status 2 $? "--events without --limits"
"$decode" --limits "$limits" troubled.kss 2>/dev/null; expect_status 2 $? "--limits without --events"
"$decode" --limits "$limits" --events - --csv - troubled.kss >/dev/null 2>&1
expect_status 2 $? "events and table both on standard output"
"$decode" --limits "$limits" --events x.jsonl --on-alarm /bin/true troubled.kss 2>/dev/null
expect_status 2 $? "--on-alarm without live reception"
"$decode" --limits "$limits" --events troubled.kss troubled.kss 2>/dev/null
expect_status 2 $? "events over the log"
printf '[channel."Batt Volts"]\nred_low = 1\n' > bad.toml
"$decode" --limits bad.toml --events bad.jsonl troubled.kss 2> bad.err
expect_status 1 $? "a bad limits file"
grep -qx "kittiwake-decode: bad.toml:1: unknown channel 'Batt Volts' .*" bad.err ||
  fail "a bad limits file was said as: $(cat bad.err)"
"$decode" --limits missing.toml --events bad.jsonl troubled.kss 2>/dev/null
expect_status 1 $? "a missing limits file"
[[ -e bad.jsonl || -e x.jsonl ]] && fail "a refused run left an events file"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all limits command-line checks passed"
