#!/usr/bin/env python3
"""kill -9 under load: every frame the server answered 201 is in the
archive afterwards. The same for SIGTERM, which also ends the server with
status 0.

usage: kill9_test.py KITTIWAKE-ARCHIVE SAMPLE.kss WORKDIR [DB]
(DB: the archive, by default an SQLite file in WORKDIR; a PostgreSQL URL
under with_postgres.sh)
"""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kiss_log  # noqa: E402
import post_load  # noqa: E402
from server_process import DEADLINE, ServerProcess  # noqa: E402

archive, sample, work = sys.argv[1:4]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
db = sys.argv[4] if len(sys.argv) > 4 else os.path.join(work, "a.sqlite")
template = kiss_log.dated_frames(sample)[0][1]

def under_load(sig):
    """Ends a server under load with `sig`: (exit status, frames
    acknowledged, of those the ones not in the archive, statuses)."""
    server = ServerProcess(archive, ["--db", db]).start()
    # A station of its own for each round: the frames are numbered alike.
    station = "LOAD-" + sig.name
    load = post_load.Load(server.port, template, station=station).start()
    # Ended once a good many frames were acknowledged, while more are under way.
    deadline = time.time() + DEADLINE
    while len(load.acknowledged) < 300 and time.time() < deadline:
        time.sleep(0.05)
    server.proc.send_signal(sig)
    status = server.stop()
    load.finish()
    table = subprocess.run([archive, "export", "--db", db, "--csv", "-", "--station", station], capture_output=True,
                           text=True, timeout=DEADLINE)
    times = {line.split(";")[0] for line in table.stdout.splitlines()[1:]}
    lost = [n for n in load.acknowledged if post_load.rx_time(n) not in times]
    return status, len(load.acknowledged), lost, load.statuses


failures = []
for sig in (signal.SIGKILL, signal.SIGTERM):
    status, acknowledged, lost, statuses = under_load(sig)
    print("%s: %d acknowledged, %d lost; statuses %r" % (sig.name, acknowledged, len(lost), statuses))
    if acknowledged < 300 or lost or (sig == signal.SIGTERM and status != 0):
        failures.append(sig.name)
sys.exit(1 if failures else 0)
