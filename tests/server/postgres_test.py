#!/usr/bin/env python3
"""The inbox over PostgreSQL, run by with_postgres.sh: two serve processes
on one database taking the same frames at once, a database that goes away
and comes back.

usage: postgres_test.py KITTIWAKE-ARCHIVE SAMPLES WORKDIR
"""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kiss_log  # noqa: E402
from server_process import DEADLINE, ServerProcess  # noqa: E402

archive, samples, work = sys.argv[1:4]
db = os.environ["KW_TEST_PG_URL"]
ctl = os.environ["KW_TEST_PG_CTL"]
os.makedirs(work, exist_ok=True)
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)


def stats():
    out = subprocess.run([archive, "stats", "--db", db], capture_output=True, text=True, timeout=DEADLINE).stdout
    found = {}
    for line in out.splitlines():
        if line.startswith("beacons:"):
            found["beacons"] = int(line.split()[1])
        elif line.startswith("receptions:"):
            found["receptions"] = int(line.split()[1])
    return found


pass_a = kiss_log.dated_frames(os.path.join(samples, "pass-a.kss"))
first = ServerProcess(archive, ["--db", db]).start()
second = ServerProcess(archive, ["--db", db]).start()
try:
    # Two stations' frames, each posted to both servers at once: every
    # beacon is stored once, every reception once.
    statuses = []

    def post_all(server, station):
        conn = server.connection()
        got = [server.post_form("/api/telemetry/", kiss_log.form(station, t, f), connection=conn)[0] for t, f in pass_a]
        conn.close()
        statuses.extend(got)

    posters = [threading.Thread(target=post_all, args=(server, station))
               for server in (first, second) for station in ("KW1ABC", "KW2XYZ")]
    for t in posters:
        t.start()
    for t in posters:
        t.join()
    check(statuses == [201] * 4 * len(pass_a), "posting at once: %r" % sorted(set(statuses)))
    check(stats() == {"beacons": 300, "receptions": 600}, "after posting at once: %r" % stats())

    # The database goes away: 503, nothing acknowledged; once it is back,
    # posts are stored again.
    subprocess.run([ctl, "stop"], check=True, capture_output=True, timeout=DEADLINE)
    try:
        t, f = pass_a[0]
        status, body = first.post_form("/api/telemetry/", kiss_log.form("KW3", t, f))
        check(status == 503 and body.startswith(b'{"error":'), "database down: %d %r" % (status, body))
    finally:
        subprocess.run([ctl, "start"], check=True, capture_output=True, timeout=DEADLINE)
    deadline = time.time() + DEADLINE
    status = None
    while status != 201 and time.time() < deadline:
        status, body = first.post_form("/api/telemetry/", kiss_log.form("KW4", t, f))
    check(status == 201, "database back: %r %r" % (status, body))
    check(stats() == {"beacons": 300, "receptions": 601}, "after the database came back: %r" % stats())
finally:
    for server in (first, second):
        status = server.stop()
        check(status == 0, "a server ended with %s: %s" % (status, server.stderr()))
sys.exit(1 if failures else 0)
