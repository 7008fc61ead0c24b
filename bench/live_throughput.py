#!/usr/bin/env python3
"""kittiwake-decode --kiss-tcp against a local server that sends as fast as
the socket takes: beacons a second and peak memory.

usage: bench/live_throughput.py [BEACONS] [RATE] [--submit]
  BEACONS  how many beacons to send (default 300000)
  RATE     beacons a second to pace the server at (default 0: as fast as it can)
  --submit also share every frame with the test's telemetry server
           (tests/live/sids_server.py) through a queue file under build/:
           reception must keep its pace while the sending thread posts,
           records its progress after every frame and syncs the file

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
submit = "--submit" in sys.argv
argv = [arg for arg in sys.argv if arg != "--submit"]
beacons = int(argv[1]) if len(argv) > 1 else 300000
rate = float(argv[2]) if len(argv) > 2 else 0.0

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


submit_args = []
if submit:
    # Its lines (the port, then one per frame taken) go to a file: a pipe
    # read by this busy process could hold the server up.
    taken = os.path.join(work, "live-submit-taken")
    with open(taken, "w") as out:
        sids = subprocess.Popen([sys.executable, os.path.join(root, "tests", "live", "sids_server.py")], stdout=out)
    sids_port = ""
    while not sids_port.endswith("\n"):
        time.sleep(0.05)
        sids_port = open(taken).readline()
    sids_port = sids_port.strip()
    queue = os.path.join(work, "live-submit-queue")
    if os.path.exists(queue):
        os.remove(queue)
    submit_args = ["--submit", "http://127.0.0.1:%s/api/telemetry/" % sids_port, "--norad", "99999",
                   "--callsign", "KW1ABC", "--position", "52.0116,-4.357", "--submit-queue", queue]

thread = threading.Thread(target=serve, daemon=True)
thread.start()
start = time.perf_counter()
# GNU time reports the decoder's own peak (the simulator's run above would
# count in this process's children too).
run = subprocess.run(["/usr/bin/time", "-f", "%M", decode, "--quiet", "--kiss-tcp", "127.0.0.1:%d" % port,
                      "--count", str(beacons), "--csv", "/dev/null"] + submit_args, timeout=600,
                     stderr=subprocess.PIPE, text=True)
elapsed = time.perf_counter() - start
peak_kib = int(run.stderr.strip().splitlines()[-1])
assert run.returncode == 0, run.returncode
# A submitting session waits up to 5 s at its end for the queue to empty,
# which a local test server cannot do at these rates: that is not reception.
grace = 5.0 if submit else 0.0
print("%d beacons (%.1f MB of KISS) in %.2f s%s: %.0f beacons/s, peak memory %.1f MB"
      % (beacons, len(data) / 1e6, elapsed - grace, " (and the 5 s grace)" if submit else "",
         beacons / (elapsed - grace), peak_kib / 1024))
if submit:
    sids.terminate()
    sids.wait()
    with open(taken) as out:
        sent = sum(1 for line in out) - 1
    print("submission: %d frames taken by the server, the rest waits in the queue" % sent)
