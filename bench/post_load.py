#!/usr/bin/env python3
"""Stations posting to a running mission server: STATIONS threads, each on
one keep-alive connection, together offering RATE posts a second (evenly
paced, each station at RATE/STATIONS) for SECONDS, every post a beacon of
its own. Prints the posts a second achieved, the latency of each answer
(p50, p99, max: from sending the form to the answer's end), the answers that
were not 201, and, counted in the archive afterwards, the acknowledged
frames it lacks.

usage: post_load.py KITTIWAKE-ARCHIVE DB PORT SAMPLE.kss [RATE STATIONS SECONDS]
"""
import http.client
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "server"))
import kiss_log  # noqa: E402
import post_load as load  # noqa: E402  (tests/server/post_load.py)

archive, db, port, sample = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
rate, stations, seconds = (int(x) for x in (sys.argv[5:8] + ["1000", "50", "10"][len(sys.argv[5:8]):]))
template = kiss_log.dated_frames(sample)[0][1]
# Numbers of their own for this run, so that a run on an archive used before
# still counts only its own frames.
base = int(time.time()) % 10_000 * 100_000
station = "BENCH%d" % (base // 100_000)

latencies = []
failures = {}
acknowledged = []
lock = threading.Lock()
start = time.monotonic() + 0.5


def station_thread(index):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.connect()
    conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    interval = stations / rate
    k = 0
    mine_lat, mine_ack, mine_fail = [], [], {}
    while True:
        due = start + index * interval / stations + k * interval
        if due - start >= seconds:
            break
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        n = base + k * stations + index
        k += 1
        body = urllib.parse.urlencode(kiss_log.form(station, load.rx_time(n % 2_000_000),
                                                    load.distinct_beacon(template, n))).encode()
        sent = time.monotonic()
        try:
            conn.request("POST", "/api/telemetry/", body, {"Content-Type": "application/x-www-form-urlencoded"})
            response = conn.getresponse()
            response.read()
            status = response.status
        except (OSError, http.client.HTTPException) as error:
            status = type(error).__name__
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        mine_lat.append(time.monotonic() - sent)
        if status == 201:
            mine_ack.append(n)
        else:
            mine_fail[status] = mine_fail.get(status, 0) + 1
    with lock:
        latencies.extend(mine_lat)
        acknowledged.extend(mine_ack)
        for key, count in mine_fail.items():
            failures[key] = failures.get(key, 0) + count


threads = [threading.Thread(target=station_thread, args=(i,)) for i in range(stations)]
for t in threads:
    t.start()
for t in threads:
    t.join()
elapsed = time.monotonic() - start

table = subprocess.run([archive, "export", "--db", db, "--csv", "-", "--station", station], capture_output=True,
                       text=True, check=True).stdout
stored = len(table.splitlines()) - 1
latencies.sort()


def pct(q):
    return latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000


print("%d stations offering %d posts/s for %d s: %.0f posts/s answered, latency p50 %.1f ms, p99 %.1f ms, "
      "max %.1f ms; %d answered 201, %d in the archive, lost %d; other answers %r"
      % (stations, rate, seconds, len(latencies) / elapsed, pct(0.5), pct(0.99), latencies[-1] * 1000,
         len(acknowledged), stored, max(0, len(acknowledged) - stored), failures))
