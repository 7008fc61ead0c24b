#!/usr/bin/env python3
"""The inbox of kittiwake-archive serve over SQLite: frames posted as
stations share them, logs uploaded, who may post, and what is refused.

usage: inbox_test.py KITTIWAKE-ARCHIVE KITTIWAKE-DECODE SAMPLES WORKDIR
"""
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kiss_log  # noqa: E402
from server_process import DEADLINE, ServerProcess  # noqa: E402

archive, decode, samples, work = sys.argv[1:5]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)


def run(*args):
    done = subprocess.run([archive] + list(args), capture_output=True, timeout=DEADLINE)
    if done.returncode != 0:
        raise RuntimeError("%s: %s" % (args, done.stderr.decode(errors="replace")))
    return done.stdout


def stats(db):
    """{'beacons': n, 'receptions': n, 'other': n} from kittiwake-archive stats."""
    out = {}
    for line in run("stats", "--db", db).decode().splitlines():
        if line.startswith("beacons:"):
            out["beacons"] = int(line.split()[1])
        elif line.startswith("receptions:"):
            words = line.split()
            out["receptions"], out["other"] = int(words[1]), int(words[4])
    return out


def exported(db):
    return run("export", "--db", db, "--csv", "-"), run("export", "--db", db, "--hex", "-")


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
p = lambda name: os.path.join(work, name)  # noqa: E731
pass_a = kiss_log.dated_frames(os.path.join(samples, "pass-a.kss"))

# --- Posted frames are the same beacons as the station's log imported ---
db = p("inbox.sqlite")
with ServerProcess(archive, ["--db", db]) as server:
    conn = server.connection()
    statuses = [server.post_form("/api/telemetry/", kiss_log.form("kw1abc", t, f), connection=conn)[0]
                for t, f in pass_a]
    check(statuses == [201] * len(pass_a), "posting pass-a: %r" % sorted(set(statuses)))
    # Posted again, and the log imported beside the running server: the
    # same receptions, so nothing new, and still answered 201.
    again = [server.post_form("/api/telemetry/", kiss_log.form("KW1ABC", t, f), connection=conn)[0]
             for t, f in pass_a[:10]]
    check(again == [201] * 10, "posting again: %r" % again)
    out = run("import", "--db", db, "--station", "KW1ABC", os.path.join(samples, "pass-a.kss")).decode()
    check("300 beacons, 0 new" in out, "import beside the server: " + out)
    check(stats(db) == {"beacons": 300, "receptions": 300, "other": 0}, "after the repeats: %r" % stats(db))
    imported = p("imported.sqlite")
    run("import", "--db", imported, "--station", "KW1ABC", os.path.join(samples, "pass-a.kss"))
    check(exported(db) == exported(imported), "posted frames export otherwise than the imported log")
    # Another station, another time: one beacon with two receptions.
    t, f = pass_a[0]
    status, _ = server.post_form("/api/telemetry/", kiss_log.form("KW2XYZ", "2024-03-01 05:59:59", f))
    check(status == 201 and stats(db) == {"beacons": 300, "receptions": 301, "other": 0},
          "a second station: %d %r" % (status, stats(db)))
    # A frame that is no beacon is kept as another frame.
    status, body = server.post_form("/api/telemetry/", kiss_log.form("KW1ABC", t, b"\x00\x82\xa0\xc0\xdb\x01"))
    check(status == 201 and stats(db)["other"] == 1, "another frame: %d %r %r" % (status, body, stats(db)))
    conn.close()


# --- What is refused, with a one-line reason naming the field ---
good = kiss_log.form("KW1ABC", pass_a[1][0], pass_a[1][1])
beacon_hex = good["frame"]
bad_cases = [
    ("source", {"source": None}),
    ("source", {"source": ""}),
    ("source", {"source": "   "}),
    ("source", {"source": b"KW\xff\xfe"}),
    ("source", {"source": "KW1\x01"}),
    ("source", {"source": "K" * 65}),
    ("frame", {"frame": None}),
    ("frame", {"frame": ""}),
    ("frame", {"frame": beacon_hex[:-1]}),
    ("frame", {"frame": "ZZ" + beacon_hex[2:]}),
    ("frame", {"frame": "00" * 512}),
    ("timestamp", {"timestamp": None}),
    ("timestamp", {"timestamp": "2024-03-01 06:00:10"}),
    ("timestamp", {"timestamp": "2024-02-30T06:00:10Z"}),
    ("timestamp", {"timestamp": "2024-03-01T06:00:10+01:00"}),
    ("timestamp", {"timestamp": "2024-03-01T06:00:10"}),
    ("timestamp", {"timestamp": "1999-12-31T23:59:59Z"}),
    ("noradID", {"noradID": "KITTIWAKE"}),
    ("noradID", {"noradID": None}),
]
accepted_cases = [
    {"timestamp": "2024-03-01T06:00:10Z"},
    {"timestamp": "2024-03-01T06:00:10.5+00:00"},
    {"frame": beacon_hex.lower()},
    {"source": "Österön-1"},
]


def body_of(changes):
    fields = dict(good)
    fields.update(changes)
    return urllib.parse.urlencode({k: v for k, v in fields.items() if v is not None}).encode()


with ServerProcess(archive, ["--db", p("fields.sqlite")]) as server:
    form_type = {"Content-Type": "application/x-www-form-urlencoded"}
    for field, changes in bad_cases:
        status, body = server.request("POST", "/api/telemetry/", body_of(changes), form_type)
        reason = body.decode(errors="replace")
        check(status == 400 and reason.startswith('{"error":"' + field) and "\n" not in reason.strip(),
              "%r: %d %s" % (changes, status, reason))
    status, body = server.request("POST", "/api/telemetry/", b"source=%G1&frame=00", form_type)
    check(status == 400 and b"source" in body, "a bad escape: %d %r" % (status, body))
    for changes in accepted_cases:
        status, body = server.request("POST", "/api/telemetry/", body_of(changes), form_type)
        check(status == 201, "%r: %d %r" % (changes, status, body))
    check(stats(p("fields.sqlite")) == {"beacons": 1, "receptions": 2, "other": 0},
          "accepted cases: %r" % stats(p("fields.sqlite")))
    out = run("export", "--db", p("fields.sqlite"), "--csv", "-", "--station", "Österön-1").decode()
    check(out.count("\n") == 2, "a station named in UTF-8 is kept as given: %r" % out[:80])

    # Bodies over 64 KiB: 413, and the connection stays usable for the next.
    conn = server.connection()
    padded = body_of({}) + b"&pad=" + b"x" * (64 * 1024)
    status, body = server.request("POST", "/api/telemetry/", padded, form_type, connection=conn)
    check(status == 413, "a 64 KiB form: %d %r" % (status, body))
    status, _ = server.request("POST", "/api/telemetry/", body_of({}), form_type, connection=conn)
    check(status == 201, "after a 413 on the same connection: %d" % status)
    conn.close()
    status, _ = server.request("POST", "/api/telemetry/", b"x" * (3 << 20), form_type)
    check(status == 413, "a 3 MiB form: %d" % status)

    # A body cut off: nothing stored, and the server goes on.
    with socket.create_connection(("127.0.0.1", server.port), timeout=DEADLINE) as raw:
        whole = body_of({"timestamp": "2024-03-01T07:00:00Z"})
        raw.sendall(b"POST /api/telemetry/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    b"Content-Length: %d\r\n\r\n" % len(whole) + whole[:len(whole) // 2])
        raw.shutdown(socket.SHUT_WR)
        raw.recv(4096)  # whatever the server says, if anything
    status, _ = server.request("POST", "/api/telemetry/", body_of({}), form_type)
    check(status == 201, "after a cut-off body: %d" % status)
    check(stats(p("fields.sqlite"))["receptions"] == 2, "a cut-off body was stored")

    # A slow client holds its own connection only: the others are served,
    # and the server hangs up on it after its timeout.
    slow = socket.create_connection(("127.0.0.1", server.port), timeout=DEADLINE)
    slow.sendall(b"POST /api/telemetry/ HTTP/1.1\r\nHost: x\r\nContent-Length: 400\r\n\r\nnoradID=1")
    status, _ = server.request("POST", "/api/telemetry/", body_of({}), form_type)
    check(status == 201, "beside a slow client: %d" % status)
    slow.settimeout(DEADLINE)
    try:
        ended = slow.recv(4096) is not None
    except OSError:
        ended = True
    check(ended, "a slow client was never hung up on")
    slow.close()

    # A thousand open connections, and a station still gets through.
    idle = []
    for _ in range(1000):
        idle.append(socket.create_connection(("127.0.0.1", server.port), timeout=DEADLINE))
    status, _ = server.request("POST", "/api/telemetry/", body_of({"timestamp": "2024-03-01T08:00:00Z"}), form_type)
    check(status == 201, "beside 1000 open connections: %d" % status)
    for s in idle:
        s.close()

# --- Logs uploaded as kittiwake-archive import would take them ---
db = p("logs.sqlite")
subprocess.run([decode, "--quiet", "--hex", p("pass-b.hex"), os.path.join(samples, "pass-b.kss")], check=True,
               timeout=DEADLINE)
with ServerProcess(archive, ["--db", db]) as server:
    with open(os.path.join(samples, "pass-a.kss"), "rb") as f:
        status, body = server.request("POST", "/api/v1/logs?station=kw1abc&name=..%2F..%2Fetc%2Fpass-a.kss", f.read())
    check(status == 201 and body == b'{"beacons":300,"log":"pass-a.kss","new":300,"other":0,"problems":[]}',
          "a KISS log: %d %r" % (status, body))
    with open(p("pass-b.hex"), "rb") as f:
        status, body = server.request("POST", "/api/v1/logs?station=KW3", f.read())
    check(status == 201 and b'"beacons":60' in body and b'"log":"upload"' in body, "a HEX dump: %d %r" % (status, body))
    for query in ("", "?station=", "?station=KW%FF"):
        status, body = server.request("POST", "/api/v1/logs" + query, b"")
        check(status == 400 and b"station" in body, "station %r: %d %r" % (query, status, body))
run("import", "--db", p("logs-imported.sqlite"), "--station", "KW1ABC", os.path.join(samples, "pass-a.kss"))
run("import", "--db", p("logs-imported.sqlite"), "--station", "KW3", p("pass-b.hex"))
check(exported(db) == exported(p("logs-imported.sqlite")), "uploaded logs export otherwise than imported ones")

# --- Who may post: the stations' tokens ---
tokens = p("tokens")


def write_tokens(text, mode=0o600):
    with open(tokens, "w") as f:
        f.write(text)
    os.chmod(tokens, mode)


refusals = [("KW1ABC Secret-1\n", 0o640, "may be read by others"),
            ("# stations\nKW1ABC Secret-1\nKW2XYZ\n", 0o600, tokens + ":3: needs a call sign and a token"),
            ("KW1ABC Secret-1\nkw1abc Secret-2\n", 0o600, tokens + ":2: names KW1ABC a second time")]
for text, mode, said in refusals:
    write_tokens(text, mode)
    done = subprocess.run([archive, "serve", "--db", p("tokens.sqlite"), "--listen", "127.0.0.1:0", "--tokens", tokens],
                          capture_output=True, text=True, timeout=DEADLINE)
    check(done.returncode == 1 and said in done.stderr and "Secret" not in done.stderr,
          "tokens %r: %d %r" % (text, done.returncode, done.stderr))

write_tokens("# stations and their tokens\n\nKW1ABC  Secret-1\nKW2XYZ Secret-2\n")
t, f = pass_a[0]
with ServerProcess(archive, ["--db", p("tokens.sqlite"), "--tokens", tokens]) as server:
    check(server.inbox == "inbox for 2 stations of " + tokens, "startup line: " + server.inbox)
    cases = [(None, 401), ("Token Wrong", 401), ("Secret-1", 401), ("Token Secret-2", 403), ("Token Secret-1", 201)]
    for header, expected in cases:
        headers = {"Authorization": header} if header else {}
        status, body = server.post_form("/api/telemetry/", kiss_log.form("KW1ABC", t, f), headers)
        check(status == expected and b"Secret" not in body, "%r: %d %r" % (header, status, body))
        with open(os.path.join(samples, "pass-b.kss"), "rb") as log:
            status, body = server.request("POST", "/api/v1/logs?station=KW1ABC", log.read(), headers)
        check(status == expected, "log with %r: %d %r" % (header, status, body))
check("Secret" not in server.stderr(), "a token was logged")
check(stats(p("tokens.sqlite")) == {"beacons": 61, "receptions": 61, "other": 0},
      "with tokens: %r" % stats(p("tokens.sqlite")))

sys.exit(1 if failures else 0)
