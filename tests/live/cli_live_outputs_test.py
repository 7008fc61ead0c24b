#!/usr/bin/env python3
"""kittiwake-decode's live outputs: appended to, never another file, and
never the end of reception when they cannot be written.

usage: cli_live_outputs_test.py KITTIWAKE-DECODE SAMPLE.kss WORKDIR
"""
import os
import resource
import select
import shutil
import signal
import subprocess
import sys

decode, sample, work = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def live(args, stdin_path=sample):
    with open(stdin_path, "rb") as log:
        return subprocess.run([decode, "--quiet"] + args + ["-"], stdin=log, capture_output=True, timeout=60)


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
p = lambda name: os.path.join(work, name)

# What the outputs hold after one session of the sample.
subprocess.run([decode, "--quiet", "--csv", p("file.csv"), "--hex", p("file.hex"), sample], check=True)
table, dump = read(p("file.csv")), read(p("file.hex"))
header_end = table.index(b"\r\n") + 2
run = live(["--csv", p("ref.csv"), "--record-log", p("ref")])
check(run.returncode == 0 and read(p("ref.csv")) == table, "reference run: %r" % run.stderr)
recording = read(os.path.join(p("ref"), os.listdir(p("ref"))[0]))

# A session started again adds to the table and the dump of the last one,
# the header once.
for _ in range(2):
    run = live(["--csv", p("again.csv"), "--hex", p("again.hex")])
    check(run.returncode == 0, "again: exit %d %r" % (run.returncode, run.stderr))
check(read(p("again.csv")) == table + table[header_end:], "a second session did not add to the table")
check(read(p("again.hex")) == dump + dump, "a second session did not add to the hex dump")

# An existing file that is not this output's is refused (status 2) and
# left as it was; so are outputs that are another file of the session.
os.makedirs(p("rec"))
with open(p("rec/kittiwake-2026-01-02.kss"), "wb") as f:
    f.write(recording)
shutil.copy(sample, p("log.kss"))
shutil.copy(p("file.hex"), p("dump.hex"))
with open(p("notes.txt"), "wb") as f:
    f.write(b"notes of my own\r\n")
os.symlink("rec/kittiwake-2026-01-02.kss", p("link.csv"))
submit = ["--submit", "http://127.0.0.1:1/", "--norad", "1", "--callsign", "KW1ABC", "--position", "52,4",
          "--submit-queue", p("queue")]
with open(p("queue"), "wb") as f:
    f.write(b"")
refused = [
    (["--csv", p("notes.txt")], sample, "its first line is not one of this output"),
    (["--csv", p("dump.hex")], sample, "its first line is not one of this output"),
    (["--hex", p("notes.txt")], sample, "its first line is not one of this output"),
    (["--csv", p("same.out"), "--hex", p("same.out")], sample, "are the same file"),
    (["--csv", p("rec/kittiwake-2026-01-02.kss"), "--record-log", p("rec")], sample, "is a file of the recording"),
    (["--hex", p("link.csv"), "--record-log", p("rec")], sample, "is a file of the recording"),
    (["--csv", p("log.kss")], p("log.kss"), "is the log being read"),
    (["--csv", p("queue")] + submit, sample, "is the submission queue"),
    (["--csv", p("new.csv"), "--record-log", p("rec")], p("rec/kittiwake-2026-01-02.kss"), "is a file of the recording"),
]
for args, stdin_path, words in refused:
    before = {name: read(p(name)) for name in ("notes.txt", "dump.hex", "log.kss", "queue", "rec/kittiwake-2026-01-02.kss")}
    run = live(args, stdin_path)
    check(run.returncode == 2, "%s: exit %d, expected 2" % (args, run.returncode))
    check(words.encode() in run.stderr, "%s: %r" % (args, run.stderr))
    check(all(read(p(name)) == bytes for name, bytes in before.items()), "%s: a refused run wrote a file" % args)
    check(not os.path.exists(p("same.out")) and not os.path.exists(p("new.csv")), "%s: a refused run made a file" % args)
run = live(["--csv", "/dev/null", "--hex", "/dev/null"])
check(run.returncode == 0, "the null device refused for two outputs: %r" % run.stderr)

# An output that cannot be written at all stops neither reception, nor the
# recording, nor the other output; it is said once, and the run fails.
run = live(["--csv", p("full.csv"), "--hex", "/dev/full", "--record-log", p("full")])
check(run.returncode == 1, "/dev/full: exit %d" % run.returncode)
check(read(p("full.csv")) == table, "/dev/full stopped the table")
check(read(os.path.join(p("full"), os.listdir(p("full"))[0])) == recording, "/dev/full stopped the recording")
check(run.stderr.count(b"/dev/full could not be written: No space left on device") == 2 and
      b"lines of /dev/full could not be written" in run.stderr, "/dev/full: %r" % run.stderr)

# A table that fills its disk part-way (here a file size limit, which the
# program meets as EFBIG rather than being ended by SIGXFSZ) keeps whole
# lines only; its lines wait while reception and recording go on, and
# reach it once there is room again, none lost.
frames_in = len(table.split(b"\r\n")) - 2
sample_bytes = read(sample)
first = len(sample_bytes) * 100 // frames_in
limit = (first + (len(table) * 100 // frames_in)) // 2  # the table meets it, the recording does not


def limited():
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))


proc = subprocess.Popen([decode, "--quiet", "--csv", p("limited.csv"), "--record-log", p("limited"), "-"],
                        stdin=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limited)
proc.stdin.write(sample_bytes[:first])
proc.stdin.flush()
said = b""
while b"\n" not in said and select.select([proc.stderr], [], [], 20)[0]:
    piece = os.read(proc.stderr.fileno(), 4096)
    if not piece:
        break  # the program ended
    said += piece
check(b"limited.csv could not be written: File too large; reception goes on" in said, "limit: %r" % said)
cut = read(p("limited.csv"))
# How many lines made it before the limit depends on how the program's
# batches fell (a slow build may take all it was given as one batch, which
# does not fit): what matters is that no line is cut.
check((cut == b"" or cut.endswith(b"\r\n")) and table.startswith(cut) and len(cut) < len(table),
      "a cut line at the limit: %d bytes" % len(cut))
if proc.poll() is None:
    resource.prlimit(proc.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
try:
    proc.stdin.write(sample_bytes[first:])
    proc.stdin.close()
except BrokenPipeError:
    pass
rest = proc.stderr.read()
status = proc.wait(timeout=60)
check(status == 0, "limit lifted: exit %d %r" % (status, rest))
check(b"writing " + p("limited.csv").encode() + b" again: the lines that waited are in it" in rest, "%r" % rest)
check(read(p("limited.csv")) == table, "the lines that waited did not reach the table in order")
check(read(os.path.join(p("limited"), os.listdir(p("limited"))[0])) == recording, "the recording stopped")

sys.exit(1 if failures else 0)
