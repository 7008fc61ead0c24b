#!/usr/bin/env python3
"""kittiwake-archive serve as a process: the startup line and a clean end.

usage: serve_test.py KITTIWAKE-ARCHIVE WORKDIR
"""
import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_process import ServerProcess  # noqa: E402

archive, work = sys.argv[1], sys.argv[2]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
db = os.path.join(work, "a.sqlite")

# Port 0 takes a free port, which the startup line names; both signals end
# the server with status 0.
for sig in (signal.SIGTERM, signal.SIGINT):
    server = ServerProcess(archive, ["--db", db]).start()
    check(server.port > 0, "no port in the startup line")
    check(server.inbox == "inbox open to every station", "startup line says: " + server.inbox)
    status, _ = server.request("GET", "/no/such/page")
    check(status == 404, "an unknown path answers %d" % status)
    check(server.stop(sig) == 0, "%s: exit %s: %s" % (sig.name, server.proc.returncode, server.stderr()))

# An address this machine does not have is an error, not a server elsewhere.
import subprocess  # noqa: E402
run = subprocess.run([archive, "serve", "--db", db, "--listen", "192.0.2.1:0"], capture_output=True, text=True,
                     timeout=60)
check(run.returncode == 1 and "cannot be listened on" in run.stderr, "foreign address: %r" % run.stderr)
run = subprocess.run([archive, "serve", "--listen", "nohost"], capture_output=True, text=True, timeout=60)
check(run.returncode == 2 and "--listen needs HOST:PORT" in run.stderr, "bad --listen: %r" % run.stderr)

sys.exit(1 if failures else 0)
