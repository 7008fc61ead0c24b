#!/usr/bin/env python3
"""kittiwake-decode --kiss-tcp against a local server that sends as fast as
the socket takes: beacons a second and peak memory.

usage: bench/live_throughput.py [BEACONS] [RATE]
  BEACONS  how many beacons to send (default 300000)
  RATE     beacons a second to pace the server at (default 0: as fast as it can)

The decoder writes the table to /dev/null (--csv /dev/null, flushed per
beacon as in any live session) and stops by --count; the figures are the
wall time from the first byte sent to its exit, and its peak resident set.
Run from the repository after building (build/bin/).
"""
import os
import socket
import subprocess
import sys
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
decode = os.path.join(root, "build", "bin", "kittiwake-decode")
sim = os.path.join(root, "build", "bin", "kittiwake-sim")
beacons = int(sys.argv[1]) if len(sys.argv) > 1 else 300000
rate = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0

# The simulator's beacons, each with its time-stamp frame, as a station
# replaying its log would send them.
work = os.path.join(root, "build", "bench-data")
os.makedirs(work, exist_ok=True)
log = os.path.join(work, "live-%d.kss" % beacons)
if not os.path.exists(log):
    subprocess.run([sim, "--seed", "5", "--beacons", str(beacons), "--out", log], check=True)
data = open(log, "rb").read()

server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
port = server.getsockname()[1]


def serve():
    conn, _ = server.accept()
    chunk = 64 * 1024
    if rate <= 0:
        conn.sendall(data)
    else:
        per_beacon = len(data) / beacons
        start = time.perf_counter()
        sent = 0
        while sent < len(data):
            due = int((time.perf_counter() - start) * rate * per_beacon) + chunk
            if due > sent:
                conn.sendall(data[sent:min(due, len(data))])
                sent = min(due, len(data))
            else:
                time.sleep(0.001)
    time.sleep(5)
    conn.close()


thread = threading.Thread(target=serve, daemon=True)
thread.start()
start = time.perf_counter()
# GNU time reports the decoder's own peak (the simulator's run above would
# count in this process's children too).
run = subprocess.run(["/usr/bin/time", "-f", "%M", decode, "--quiet", "--kiss-tcp", "127.0.0.1:%d" % port,
                      "--count", str(beacons), "--csv", "/dev/null"], timeout=600, stderr=subprocess.PIPE, text=True)
elapsed = time.perf_counter() - start
peak_kib = int(run.stderr.strip().splitlines()[-1])
assert run.returncode == 0, run.returncode
print("%d beacons (%.1f MB of KISS) in %.2f s: %.0f beacons/s, peak memory %.1f MB"
      % (beacons, len(data) / 1e6, elapsed, beacons / elapsed, peak_kib / 1024))
