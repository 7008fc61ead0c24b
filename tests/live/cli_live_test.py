#!/usr/bin/env python3
"""kittiwake-decode's live reception as its users run it.

usage: cli_live_test.py KITTIWAKE-DECODE SAMPLE.kss WORKDIR
"""
import os
import shutil
import select
import signal
import socket
import subprocess
import sys
import time

decode, sample, work = sys.argv[1], sys.argv[2], sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)


def read(path):
    with open(path, "rb") as f:
        return f.read()


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
p = lambda name: os.path.join(work, name)

# Standard input is read as it arrives and gives what the file gives: the
# sample's beacons are port-0 data frames dated by its own time stamps.
subprocess.run([decode, "--quiet", "--csv", p("file.csv"), "--hex", p("file.hex"), sample], check=True)
with open(sample, "rb") as log:
    run = subprocess.run([decode, "--csv", p("stdin.csv"), "--hex", p("stdin.hex"), "-"], stdin=log,
                         stderr=subprocess.PIPE, text=True, timeout=60)
check(run.returncode == 0, "stdin run ended with %d: %s" % (run.returncode, run.stderr))
check(read(p("stdin.csv")) == read(p("file.csv")), "standard input gives another table than the file")
check(read(p("stdin.hex")) == read(p("file.hex")), "standard input gives another hex dump than the file")
check("standard input: 300 frames, 300 beacons, 300 time-stamp frames" in run.stderr, run.stderr)

# Without a named output the table goes to standard output; --count stops.
with open(sample, "rb") as log:
    run = subprocess.run([decode, "--quiet", "--count", "5", "-"], stdin=log, capture_output=True, timeout=60)
lines = run.stdout.split(b"\r\n")
check(run.returncode == 0 and len(lines) == 7 and lines[-1] == b"", "--count 5: %r" % run.stdout[:200])
check(lines[:6] == read(p("file.csv")).split(b"\r\n")[:6], "--count 5 gives other lines than the file")

# SIGTERM and SIGINT end a session that is waiting for a silent TNC
# cleanly: exit 0, the table's header written, the summary printed.
for sig in (signal.SIGTERM, signal.SIGINT):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    proc = subprocess.Popen([decode, "--kiss-tcp", "127.0.0.1:%d" % port, "--csv", p("silent.csv")],
                            stderr=subprocess.PIPE, text=True)
    conn, _ = server.accept()
    check(proc.stderr.readline().startswith("kittiwake-decode: receiving from 127.0.0.1:%d: 0 beacons" % port),
          "no receiving line")
    proc.send_signal(sig)
    try:
        status = proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = "hung"
    rest = proc.stderr.read()
    check(status == 0, "%s: exit %s" % (sig.name, status))
    check("127.0.0.1:%d: 0 frames, 0 beacons" % port in rest, "%s: no summary: %s" % (sig.name, rest))
    check(read(p("silent.csv")).startswith(b"time;Beacon Valid;"), "%s: table without its header" % sig.name)
    conn.close()
    server.close()

# Every frame is shared with the telemetry server, with the station's token
# from its file, then the queue is empty.
server = subprocess.Popen([sys.executable, os.path.join(here, "sids_server.py"), "--token", "T0ken-77"],
                          stdout=subprocess.PIPE, text=True)
try:
    port = server.stdout.readline().strip()
    url = "http://user:secret@127.0.0.1:%s/api/telemetry/" % port
    with open(p("token"), "w") as f:
        f.write("T0ken-77\n")
    os.chmod(p("token"), 0o600)
    with open(sample, "rb") as log:
        run = subprocess.run([decode, "--count", "3", "--csv", p("submit.csv"), "--submit", url, "--norad", "99999",
                              "--callsign", "KW1ABC", "--position", "52.0116,-4.357", "--submit-queue",
                              p("queue"), "--submit-token-file", p("token"), "-"],
                             stdin=log, stderr=subprocess.PIPE, text=True, timeout=60)
    check(run.returncode == 0, "submit run: %d %s" % (run.returncode, run.stderr))
    posted = []
    deadline = time.time() + 20
    while len(posted) < 3 and time.time() < deadline:
        if select.select([server.stdout], [], [], 1)[0]:
            posted.append(server.stdout.readline())
    check(all("noradID=99999&source=KW1ABC&timestamp=" in line and "&frame=86A2" in line for line in posted),
          "submissions: %r" % posted)
    check(os.path.getsize(p("queue")) == 0, "queue not empty after the run")
    check("secret" not in run.stderr, "the URL's password was shown")
    check("T0ken" not in run.stderr, "the token was shown")
finally:
    server.terminate()
    server.wait()

# A token file goes with --submit only.
run = subprocess.run([decode, "--submit-token-file", p("token"), "-"], stdin=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, text=True, timeout=60)
check(run.returncode == 2 and "go with --submit" in run.stderr, "a token file alone: %d %s" % (run.returncode, run.stderr))

# A file named as the queue that is not one (here a table) is refused and
# left as it was.
table = b"time;Beacon Valid\n2026-12-13 02:23:52;1\n"
with open(p("table.csv"), "wb") as f:
    f.write(table)
with open(sample, "rb") as log:
    run = subprocess.run([decode, "--quiet", "--csv", p("refused.csv"), "--submit", "http://127.0.0.1:1/", "--norad",
                          "99999", "--callsign", "KW1ABC", "--position", "52.0116,-4.357", "--submit-queue",
                          p("table.csv"), "-"], stdin=log, stderr=subprocess.PIPE, text=True, timeout=60)
check(run.returncode == 1, "a table as the queue: exit %d" % run.returncode)
check("is not a kittiwake submission queue" in run.stderr, "a table as the queue: %s" % run.stderr)
check(read(p("table.csv")) == table, "the table named as the queue was changed")


def port_of(server):
    port = b""
    while not port.endswith(b"\n"):
        port += os.read(server.stdout.fileno(), 1)
    return port.decode().strip()


def frames_taken(server, count, timeout):
    """The timestamp and frame of each form the server took, read from its
    descriptor itself: select() knows nothing of lines a reader buffered."""
    taken = []
    pending = b""
    deadline = time.time() + timeout
    while len(taken) < count and time.time() < deadline:
        if select.select([server.stdout], [], [], 0.2)[0]:
            chunk = os.read(server.stdout.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            taken += [line[line.index(b"&timestamp="):line.index(b"&locator")] for line in lines]
    return taken


# Killed while a frame is under way, the next run sends the rest and not
# what had already gone.
first = subprocess.Popen([sys.executable, os.path.join(here, "sids_server.py"), "--hang-after", "20"],
                         stdout=subprocess.PIPE)
submit = ["--quiet", "--csv", os.devnull, "--norad", "99999", "--callsign", "KW1ABC", "--position", "52.0116,-4.357",
          "--submit-queue", p("killed.queue"), "-"]
try:
    with open(sample, "rb") as log:
        proc = subprocess.Popen([decode, "--submit", "http://127.0.0.1:%s/" % port_of(first)] + submit,
                                stdin=log, stderr=subprocess.DEVNULL)
        before = frames_taken(first, 20, 30)
        time.sleep(0.5)  # the 21st is under way
        proc.send_signal(signal.SIGKILL)
        proc.wait()
finally:
    first.terminate()
    first.wait()
# Its lines go to a file: a pipe left unread would hold the server up.
with open(p("taken.out"), "wb") as out:
    second = subprocess.Popen([sys.executable, os.path.join(here, "sids_server.py")], stdout=out)
try:
    while not read(p("taken.out")).endswith(b"\n"):
        time.sleep(0.05)
    second_port = read(p("taken.out")).decode().strip()
    with open(os.devnull, "rb") as nothing:
        subprocess.run([decode, "--submit", "http://127.0.0.1:%s/" % second_port] + submit, stdin=nothing,
                       stderr=subprocess.DEVNULL, timeout=60)
finally:
    second.terminate()
    second.wait()
after = [line[line.index(b"&timestamp="):line.index(b"&locator")] for line in read(p("taken.out")).splitlines()[1:]]
queued = read(p("killed.queue"))
# The first line says where the unsent lines begin.
left = queued[int(queued[48:64]) if queued.startswith(b"#") else 0:].count(b"\n")
again = set(before) & set(after)
check(len(before) == 20 and not again, "%d of %d frames sent again after kill -9" % (len(again), len(before)))
# The second run's end may cut short a frame the server has already taken:
# it is left in the queue as well, to be sent again.
check(300 <= len(before) + len(after) + left <= 301,
      "frames lost or doubled across kill -9: %d + %d + %d left" % (len(before), len(after), left))

# Bad combinations are usage errors (status 2).
for args in (["--kiss-tcp", "nohost:"], ["--kiss-tcp", "h:70000"], ["--serial", "/dev/ttyS0:1234"],
             ["--kiss-tcp", "h:1", "x.kss"], ["-", "x.kss"], ["--kiss-tcp", "h:1", "--tlm", "x.tlm"],
             ["--kiss-tcp", "h:1", "--submit", "http://127.0.0.1:1/"], ["--count", "3", "x.kss"],
             ["--kiss-tcp", "h:1", "--count", "0"], ["-", "--submit", "http://127.0.0.1:1/", "--norad", "1",
                                                     "--callsign", "X", "--position", "95,0"]):
    run = subprocess.run([decode] + args, capture_output=True, text=True, timeout=10)
    check(run.returncode == 2, "%s: exit %d, expected 2" % (args, run.returncode))

sys.exit(1 if failures else 0)
