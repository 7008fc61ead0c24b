#!/usr/bin/env python3
"""Passes, digests and alarms over HTTP: the bytes kittiwake-archive gives
for the same archive, and each channel's state in a beacon under the limits
the archive keeps.

usage: limits_api_test.py KITTIWAKE-ARCHIVE KITTIWAKE-SIM LIMITS.toml WORKDIR
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_process import DEADLINE, ServerProcess  # noqa: E402

archive, sim, limits, work = sys.argv[1:5]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr, flush=True)
    return condition


def run(*args):
    done = subprocess.run([archive] + list(args), capture_output=True, timeout=DEADLINE)
    check(done.returncode == 0, "%s: %r" % (args, done.stderr))
    return done.stdout


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
db = os.path.join(work, "archive.sqlite")
log = os.path.join(work, "troubled.kss")
subprocess.run([sim, "--anomalies", "--beacons", "600", "--out", log], check=True, timeout=DEADLINE)
run("import", "--db", db, "--station", "KW1ABC", log)

with ServerProcess(archive, ["--db", db]) as server:
    status, body = server.request("GET", "/api/v1/alarms")
    check(status == 404 and b"keeps no limits" in body, "alarms without limits: %d %r" % (status, body))
    run("limits", "--db", db, "--set", limits)

    # The same bytes as the command line: one report for both.
    for path, args in (("/api/v1/passes", ["passes"]), ("/api/v1/passes?gap=5", ["passes", "--gap", "5"]),
                       ("/api/v1/passes/latest/digest", ["digest"]),
                       ("/api/v1/passes/3/digest?history=2", ["digest", "--pass", "3", "--history", "2"]),
                       ("/api/v1/alarms", ["alarms"]),
                       ("/api/v1/alarms?from=2024-03-01%2003:00&to=2024-03-01%2004", ["alarms", "--from",
                                                                                      "2024-03-01 03:00", "--to",
                                                                                      "2024-03-01 04"])):
        status, body = server.request("GET", path)
        expected = run(*(args + ["--db", db, "--format", "json"]))
        check(status == 200 and body == expected, "%s: %d, not the command's JSON" % (path, status))
    for path, code in (("/api/v1/passes/999/digest", 404), ("/api/v1/passes/0/digest", 404),
                       ("/api/v1/passes?gap=0", 400), ("/api/v1/alarms?from=2024-13-01", 400),
                       ("/api/v1/limits/state?record=999999", 404), ("/api/v1/limits/state?record=x", 400)):
        status, body = server.request("GET", path)
        check(status == code and json.loads(body).get("error"), "%s: %d %r" % (path, status, body))

    # A beacon in which the battery voltage was red-low: its state, bounds
    # and the limit set in force, as the alarms list has them.
    alarms = json.loads(run("alarms", "--db", db, "--format", "json"))
    red = [a for a in alarms if a["column"] == "thres_1_batt" and a["worst"] == "red-low"]
    if check(red, "no red-low battery alarm in the simulated log"):
        status, body = server.request("GET", "/api/v1/beacons?format=json&from=%s&to=%s" % (
            red[0]["raised"]["time"].replace(" ", "%20"), red[0]["raised"]["time"].replace(" ", "%20")))
        records = [b["record"] for b in json.loads(body)] if status == 200 else []
        for record in records:
            status, body = server.request("GET", "/api/v1/limits/state?record=%d" % record)
            state = json.loads(body)
            battery = next(c for c in state["channels"] if c["column"] == "thres_1_batt")
            check(status == 200 and state["record"] == record and state["set"] in ("default", "eclipse") and
                  battery["state"] in ("yellow-low", "red-low") and battery["bounds"]["redLow"] is not None,
                  "state of record %d: %r" % (record, state))
    status, body = server.request("GET", "/api/v1/limits/state")
    check(status == 200 and len(json.loads(body)["channels"]) == 42, "state of the newest: %d" % status)

if failures:
    sys.exit(1)
print("passes, digests, alarms and states agree with kittiwake-archive")
