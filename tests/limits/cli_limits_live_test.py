#!/usr/bin/env python3
"""kittiwake-decode --limits while receiving live (standard input): the same
events as a batch, the silence rule, and --on-alarm's program: started
without a shell, the event on its input and in its environment, never
holding up reception, its failure said once.

usage: cli_limits_live_test.py KITTIWAKE-DECODE KITTIWAKE-SIM LIMITS WORKDIR
"""
import json
import os
import shutil
import subprocess
import sys
import time

decode, sim, limits, work = sys.argv[1:5]
failures = []
DEADLINE = 120  # seconds: generous, for a sanitizer build on a busy machine


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    check(False, "timed out waiting for " + what)
    return False


def events_of(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
p = lambda name: os.path.join(work, name)


def write(name, text, mode=0o644):
    with open(p(name), "w") as f:
        f.write(text)
    os.chmod(p(name), mode)


subprocess.run([sim, "--seed", "2", "--anomalies", "--beacons", "200", "--out", p("troubled.kss")], check=True)
with open(p("troubled.kss"), "rb") as f:
    log = f.read()
# The simulator writes every frame between two FENDs: a time stamp, then its beacon.
frames = [b"\xc0" + body + b"\xc0" for body in log.split(b"\xc0") if body]
check(len(frames) == 400, "the log has %d frames, expected 400" % len(frames))


def beacons(first, last):  # records first..last, from 1
    return b"".join(frames[2 * (first - 1):2 * last])


# Live gives the events a batch gives, written a line at a time.
subprocess.run([decode, "-q", "--limits", limits, "--events", p("batch.jsonl"), p("troubled.kss")], check=True)
with open(p("troubled.kss"), "rb") as source:
    run = subprocess.run([decode, "-q", "--limits", limits, "--events", p("live.jsonl"), "-"], stdin=source,
                         stdout=subprocess.PIPE, timeout=DEADLINE)
check(run.returncode == 0, "live with limits: exit status %d" % run.returncode)
check(run.stdout == b"", "with --events named, the table still went to standard output")
check(events_of(p("live.jsonl")) == events_of(p("batch.jsonl")) and events_of(p("batch.jsonl")),
      "live and batch events differ")
# A second session adds to the file; a file that holds something else is refused.
with open(p("troubled.kss"), "rb") as source:
    subprocess.run([decode, "-q", "--limits", limits, "--events", p("live.jsonl"), "-"], stdin=source,
                   timeout=DEADLINE, check=True)
check(len(events_of(p("live.jsonl"))) == 2 * len(events_of(p("batch.jsonl"))), "a second session did not add")
write("notes.txt", "my notes\n")
with open(p("troubled.kss"), "rb") as source:
    refused = subprocess.run([decode, "-q", "--limits", limits, "--events", p("notes.txt"), "-"], stdin=source,
                             stderr=subprocess.PIPE, timeout=DEADLINE)
check(refused.returncode == 2, "an events file of something else: exit status %d" % refused.returncode)
check(open(p("notes.txt")).read() == "my notes\n", "the notes were written to")

# Silence: beacons, then none for longer than the limit, then beacons again.
write("silence.toml", "[rules]\nsilence = 1\n")
live = subprocess.Popen([decode, "-q", "--limits", p("silence.toml"), "--events", p("silence.jsonl"), "-"],
                        stdin=subprocess.PIPE)
live.stdin.write(beacons(1, 3))
live.stdin.flush()
wait_for(lambda: any(e["event"] == "silence" and e["record"] == 3 for e in events_of(p("silence.jsonl"))),
         "a silence after record 3")
live.stdin.write(beacons(4, 5))
live.stdin.close()
check(live.wait(timeout=DEADLINE) == 0, "silence: exit status %d" % live.returncode)
silence = [e for e in events_of(p("silence.jsonl")) if e["record"] == 3]
check(len(silence) == 1 and silence[0]["bound"] == 1 and silence[0]["value"] >= 1 and silence[0]["channel"] is None
      and len(silence[0]["time"]) == 19, "the silence after record 3: %r" % silence)

# --on-alarm: one alarm (the reboot), the event on standard input and in the
# environment, and no argument beyond the program's own name.
write("reboot.toml", "[rules]\nreboot = true\n")
write("alarm.sh", """#!/bin/sh
out="$(dirname "$0")/alarm-$$"
{ echo "args:$#"; cat; env | grep '^KITTIWAKE_EVENT' | LC_ALL=C sort; } > "$out.part"
mv "$out.part" "$out.txt"
""", 0o755)
with open(p("troubled.kss"), "rb") as source:
    run = subprocess.run([decode, "-q", "--limits", p("reboot.toml"), "--events", p("reboot.jsonl"), "--on-alarm",
                          p("alarm.sh"), "-"], stdin=source, stderr=subprocess.PIPE, text=True, timeout=DEADLINE)
check(run.returncode == 0, "--on-alarm: exit status %d: %s" % (run.returncode, run.stderr))
said = [name for name in os.listdir(work) if name.startswith("alarm-") and name.endswith(".txt")]
check(len(said) == 1, "the alarm program ran %d times, expected once" % len(said))
if said:
    lines = open(p(said[0])).read().splitlines()
    reboot = events_of(p("reboot.jsonl"))
    check(lines[0] == "args:0", "the program got arguments: " + lines[0])
    check(len(reboot) == 1 and json.loads(lines[1]) == reboot[0], "its standard input was not the event")
    environment = dict(line.split("=", 1) for line in lines[2:])
    check(json.loads(environment.get("KITTIWAKE_EVENT", "null")) == reboot[0], "KITTIWAKE_EVENT is not the event")
    check(environment.get("KITTIWAKE_EVENT_EVENT") == "reboot" and
          environment.get("KITTIWAKE_EVENT_CHANNEL") == "Boot Counts" and
          environment.get("KITTIWAKE_EVENT_RECORD") == str(reboot[0]["record"]) and
          environment.get("KITTIWAKE_EVENT_STATE") == "", "the event's variables: %r" % environment)

# A program that fails is said once, and reception goes on.
write("fails.sh", "#!/bin/sh\nexit 3\n", 0o755)
# Six events, five of them alarms: into yellow, red and yellow again, back
# (no alarm), the reboot and its uptime reset.
write("battery.toml", "[channel.thres_1_batt]\nred_low = 3.55\nyellow_low = 3.65\n[rules]\nreboot = true\nreset = true\n")
with open(p("troubled.kss"), "rb") as source:
    run = subprocess.run([decode, "-q", "--limits", p("battery.toml"), "--events", p("fails.jsonl"), "--on-alarm",
                          p("fails.sh"), "-"], stdin=source, stderr=subprocess.PIPE, text=True, timeout=DEADLINE)
check(run.returncode == 0, "a failing alarm program: exit status %d" % run.returncode)
check(run.stderr.count("ended with exit status 3") == 1, "its failure was not said once: " + run.stderr)
check(len(events_of(p("fails.jsonl"))) == 6, "events were lost beside a failing program")

# A program that hangs holds up nothing: the session reads every beacon, at
# most four run at once, and each is killed (its process group with it)
# after its time limit.
write("hangs.sh", '#!/bin/sh\necho $$ >> "$(dirname "$0")/hanging.pids"\nexec sleep 3600\n', 0o755)
started = time.monotonic()
with open(p("troubled.kss"), "rb") as source:
    run = subprocess.run([decode, "--limits", p("battery.toml"), "--events", p("hangs.jsonl"), "--on-alarm",
                          p("hangs.sh"), "-"], stdin=source, stderr=subprocess.PIPE, text=True,
                         timeout=DEADLINE + 60)
check(run.returncode == 0, "a hanging alarm program: exit status %d" % run.returncode)
check("200 beacons" in run.stderr, "reception did not read every beacon beside a hanging program")
check(len(events_of(p("hangs.jsonl"))) == 6, "events were lost beside a hanging program")
check("1 alarm was not handed to" in run.stderr, "the alarm beyond four was not said: " + run.stderr)
check("was still running after 30 s and was killed" in run.stderr, "the kill was not said: " + run.stderr)
pids = [int(line) for line in open(p("hanging.pids"))] if os.path.exists(p("hanging.pids")) else []
check(len(pids) == 4, "%d hanging programs ran, expected 4" % len(pids))
for pid in pids:
    check(not os.path.exists("/proc/%d" % pid) or open("/proc/%d/stat" % pid).read().split()[2] == "Z",
          "hanging program %d outlived the session" % pid)

# Usage: a program that cannot be found is said before reception starts.
run = subprocess.run([decode, "--limits", limits, "--on-alarm", p("missing.sh"), "-"], stdin=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, text=True, timeout=DEADLINE)
check(run.returncode == 2 and "missing.sh is no program that may be run" in run.stderr,
      "a missing alarm program: %d %s" % (run.returncode, run.stderr))

if failures:
    print("%d failure(s)" % len(failures), file=sys.stderr)
    sys.exit(1)
print("all live limits checks passed")
