#!/usr/bin/env python3
"""A station feeds the server end to end: a TNC's KISS stream over TCP ->
kittiwake-decode --kiss-tcp --submit -> kittiwake-archive serve -> the
archive, whose export must be the station's own table.

usage: station_end_to_end_test.py KITTIWAKE-ARCHIVE KITTIWAKE-DECODE SAMPLE.kss WORKDIR
"""
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kiss_log  # noqa: E402
from server_process import DEADLINE, ServerProcess  # noqa: E402

archive, decode, sample, work = sys.argv[1:5]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
p = lambda name: os.path.join(work, name)  # noqa: E731
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)


# The TNC: the sample's beacons as data frames of port 0, no time stamps
# (the station dates them as they arrive), a few at a time.
frames = [frame for _, frame in kiss_log.dated_frames(sample)]
tnc = socket.socket()
tnc.bind(("127.0.0.1", 0))
tnc.listen(1)


def serve_tnc():
    conn, _ = tnc.accept()
    with conn:
        for i in range(0, len(frames), 10):
            conn.sendall(b"".join(b"\xc0" + kiss_log.escape(f) + b"\xc0" for f in frames[i:i + 10]))
            time.sleep(0.05)
        # Held open: the station stops by its count, not by a lost link.
        conn.recv(1)


threading.Thread(target=serve_tnc, daemon=True).start()
db = p("mission.sqlite")
with ServerProcess(archive, ["--db", db]) as server:
    station = subprocess.run(
        [decode, "--quiet", "--kiss-tcp", "127.0.0.1:%d" % tnc.getsockname()[1], "--count", str(len(frames)),
         "--csv", p("station.csv"), "--submit", "http://127.0.0.1:%d/api/telemetry/" % server.port, "--norad",
         "99999", "--callsign", "KW1ABC", "--position", "52.0116,4.357", "--submit-queue", p("queue")],
        capture_output=True, text=True, timeout=DEADLINE * 2)
    check(station.returncode == 0, "the station ended with %d: %s" % (station.returncode, station.stderr))
    check(os.path.getsize(p("queue")) == 0, "frames left unsent: " + station.stderr)
    exported = subprocess.run([archive, "export", "--db", db, "--csv", p("archive.csv")], capture_output=True,
                              text=True, timeout=DEADLINE)
    check(exported.returncode == 0, exported.stderr)
with open(p("station.csv"), "rb") as a, open(p("archive.csv"), "rb") as b:
    station_table, archive_table = a.read(), b.read()
check(station_table.count(b"\n") == len(frames) + 1, "the station's table has %d lines" % station_table.count(b"\n"))
check(station_table == archive_table, "the archive's table is not the station's")
sys.exit(1 if failures else 0)
