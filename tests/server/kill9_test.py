#!/usr/bin/env python3
"""kill -9 under load: every frame the server answered 201 is in the
archive afterwards.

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

server = ServerProcess(archive, ["--db", db]).start()
load = post_load.Load(server.port, template).start()
# Killed once a good many frames were acknowledged, while more are under way.
deadline = time.time() + DEADLINE
while len(load.acknowledged) < 300 and time.time() < deadline:
    time.sleep(0.05)
server.proc.send_signal(signal.SIGKILL)
server.stop()
load.finish()
acknowledged = set(load.acknowledged)

table = subprocess.run([archive, "export", "--db", db, "--csv", "-", "--station", "LOAD"], capture_output=True,
                       text=True, timeout=DEADLINE)
times = {line.split(";")[0] for line in table.stdout.splitlines()[1:]}
lost = [n for n in acknowledged if post_load.rx_time(n) not in times]
ok = table.returncode == 0 and len(acknowledged) >= 300 and not lost
print("%d acknowledged, %d in the archive, %d lost; statuses %r" % (len(acknowledged), len(times), len(lost),
                                                                    load.statuses))
sys.exit(0 if ok else 1)
