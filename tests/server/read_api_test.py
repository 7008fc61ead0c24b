#!/usr/bin/env python3
"""The read API of kittiwake-archive serve, as a process on a free port.

The archives are made with kittiwake-archive import of the golden log and
of logs from kittiwake-sim; what the API answers is checked against
kittiwake-archive export of the same selection and against values worked
out here from its CSV.

usage: read_api_test.py KITTIWAKE-ARCHIVE KITTIWAKE-SIM FIXTURES WORKDIR [--postgres]

With --postgres the archives live in the PostgreSQL server whose URL
tests/archive/with_postgres.sh puts in KW_TEST_PG_URL, each in a schema of
its own.
"""
import datetime
import glob
import json
import os
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_process import DEADLINE, ServerProcess  # noqa: E402

archive_program, sim_program, fixtures, work = sys.argv[1:5]
postgres = "--postgres" in sys.argv[5:]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr, flush=True)
    return condition


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, timeout=DEADLINE, **kwargs)


# --- Archives ------------------------------------------------------------------

def new_archive(name):
    """A --db value for a new, empty place for an archive."""
    if not postgres:
        return os.path.join(work, name + ".sqlite")
    url = os.environ["KW_TEST_PG_URL"]
    host = urllib.parse.parse_qs(urllib.parse.urlparse(url).query)["host"][0]
    psql = sorted(glob.glob("/usr/lib/postgresql/*/bin/psql"))[-1]
    schema = "api_%s_%d" % (name, os.getpid())
    subprocess.run([psql, "-X", "-q", "-h", host, "-U", "postgres", "-d", "kwtest", "-c", "CREATE SCHEMA " + schema],
                   check=True, timeout=DEADLINE)
    return url + "&options=-c%20search_path%3D" + schema


def import_log(db, station, log):
    done = run(archive_program, "import", "--db", db, "--station", station, log)
    if not check(done.returncode == 0, "import %s: %s" % (log, done.stderr.decode(errors="replace"))):
        sys.exit(1)


def sim_log(name, seed, beacons, start="2024-03-01 00:00:00"):
    path = os.path.join(work, name)
    done = run(sim_program, "--seed", str(seed), "--beacons", str(beacons), "--start", start, "--out", path)
    assert done.returncode == 0, done.stderr
    return path


def shifted(log, seconds, name):
    """The log with every time-stamp frame `seconds` later: the same frames
    from a station whose clock is off."""
    data = open(log, "rb").read()
    frames = data.split(b"\xc0")
    for i, frame in enumerate(frames):
        if frame[:1] == b"\x09" and len(frame) == 20:
            stamp = datetime.datetime.strptime(frame[1:].decode(), "%Y-%m-%d %H:%M:%S")
            frames[i] = b"\x09" + (stamp + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%d %H:%M:%S").encode()
    path = os.path.join(work, name)
    open(path, "wb").write(b"\xc0".join(frames))
    return path


def export(db, output, *selection):
    """The bytes kittiwake-archive export writes for the selection."""
    path = os.path.join(work, "export.out")
    done = run(archive_program, "export", "--db", db, "--" + output, path, "--quiet", *selection)
    assert done.returncode == 0, done.stderr
    return open(path, "rb").read()


# --- HTTP ----------------------------------------------------------------------

def get(server, path, headers=None):
    status, body = server.request("GET", path, headers=headers)
    return status, body


def get_json(server, path):
    status, body = get(server, path)
    return status, json.loads(body.decode())


def query(**params):
    return urllib.parse.urlencode([(k, v) for k, values in params.items()
                                   for v in (values if isinstance(values, list) else [values])])


class EventReader:
    """A client of /api/v1/stream: the events as they come."""

    def __init__(self, server, path="/api/v1/stream", last_id=None):
        self.conn = server.connection()
        headers = {"Accept": "text/event-stream"}
        if last_id is not None:
            headers["Last-Event-ID"] = str(last_id)
        self.conn.request("GET", path, headers=headers)
        self.response = self.conn.getresponse()
        self.status = self.response.status
        self.content_type = self.response.getheader("Content-Type", "")

    def next_event(self):
        """(id, event, data) of the next event; comments are passed over.
        None when the stream ends."""
        fields = {}
        while True:
            line = self.response.readline()
            if not line:
                return None
            line = line.decode().rstrip("\n")
            if line == "":
                if "data" in fields:
                    return int(fields.get("id", "-1")), fields.get("event"), json.loads(fields["data"])
                continue
            if line.startswith(":"):
                continue
            key, _, value = line.partition(": ")
            fields[key] = value

    def close(self):
        self.conn.close()


def read_events(server, count, last_id=None, path="/api/v1/stream"):
    """`count` beacon events from a stream, reconnecting with the last id
    whenever the server lets the client go, as a browser does."""
    events = []
    reader = EventReader(server, path, last_id)
    while len(events) < count:
        event = reader.next_event()
        if event is None:
            reader.close()
            reader = EventReader(server, last_id=events[-1][0] if events else last_id)
            continue
        events.append(event)
    reader.close()
    return events


# --- The checks ----------------------------------------------------------------

def check_channels(server):
    status, channels = get_json(server, "/api/v1/channels")
    check(status == 200 and len(channels) == 42, "channels: %d, %d entries" % (status, len(channels)))
    check([c["index"] for c in channels] == list(range(42)), "channels are not 0 to 41 in order")
    check(channels[0] == {"index": 0, "caption": "Beacon Valid", "unit": "", "group": "CDH", "column": "beacon_valid",
                          "display": "plain"},
          "channel 0: %r" % channels[0])
    check(len({c["column"] for c in channels}) == 42, "column names are not distinct")
    check((channels[22]["display"], channels[27]["display"], channels[3]["display"]) == ("fixed2", "boolean", "plain"),
          "display of Thres 1 Batt, Temp disabled, Uptime: %r" % [channels[i]["display"] for i in (22, 27, 3)])


def parse_time(text):
    try:
        return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        return None


def check_beacons_match_export(server, db, sim_start, sim_end):
    selections = [
        {},
        {"station": "KW2SIM"},
        {"from": sim_start, "to": sim_end},
        {"station": ["KW1ABC", "KW2SIM"], "from": sim_start[:13]},
        {"to": "2018-02-21"},
    ]
    for selection in selections:
        args = []
        for key, values in selection.items():
            for value in (values if isinstance(values, list) else [values]):
                args += ["--" + key, value]
        for output in ("csv", "hex"):
            status, body = get(server, "/api/v1/beacons?" + query(format=output, **selection))
            check(status == 200, "beacons %s %r: status %d" % (output, selection, status))
            check(body == export(db, output, *args), "beacons %s %r: not the bytes export writes" % (output, selection))

    # The JSON of the same selection: the CSV's rows, in its order.
    selection = {"station": "KW2SIM", "from": sim_start}
    status, beacons = get_json(server, "/api/v1/beacons?" + query(**selection))
    rows = export(db, "csv", "--station", "KW2SIM", "--from", sim_start).decode().split("\r\n")[1:-1]
    check(status == 200 and len(beacons) == len(rows) > 10, "beacons json: %d, %d of %d" % (status, len(beacons),
                                                                                           len(rows)))
    for beacon, row in zip(beacons, rows):
        cells = row.split(";")
        if not check(beacon["time"] == cells[0] and beacon["station"] == "KW2SIM" and len(beacon["values"]) == 42,
                     "beacon %r against row %r" % (beacon, row[:40])):
            break
        # The table rounds to two decimals.
        if not check(all(abs(v - float(c)) <= 0.0051 + abs(v) * 1e-9 for v, c in zip(beacon["values"], cells[1:43])),
                     "beacon %d's values against its row %r" % (beacon["record"], row[:80])):
            break
    check(all(a["time"] <= b["time"] for a, b in zip(beacons, beacons[1:])), "beacons json not in order of time")

    # Bounds that are no time are refused with the words export uses.
    for name in ("from", "to"):
        status, answer = get_json(server, "/api/v1/beacons?" + query(**{name: "2024-02-30"}))
        said = run(archive_program, "export", "--db", db, "--csv", "-", "--" + name, "2024-02-30").stderr.decode()
        check(status == 400 and said.startswith("kittiwake-archive: --" + name + " ")
              and answer["error"] == said.splitlines()[0][len("kittiwake-archive: --"):],
              "bad %s: %d %r, export said %r" % (name, status, answer, said))
    status, answer = get_json(server, "/api/v1/beacons?format=xml")
    check(status == 400 and "error" in answer, "format=xml: %d %r" % (status, answer))
    return beacons


def check_samples(server, db):
    """Channel 22 in buckets against the buckets worked out from the CSV."""
    rows = [row.split(";") for row in export(db, "csv").decode().split("\r\n")[1:-1]]
    timed = [(parse_time(r[0]), float(r[23])) for r in rows if parse_time(r[0])]
    first = min(t for t, _ in timed)
    last = max(t for t, _ in timed)
    for size, params in ((50, {}), (7, {"from": "2024-03-01 00:10", "to": "2024-03-01 01:59:59"}), (1, {})):
        lo = parse_time(params["from"] + ":00") if "from" in params else first
        hi = parse_time(params["to"]) if "to" in params else last
        span = int((hi - lo).total_seconds()) + 1
        expected = {}
        for t, v in timed:  # in the table's order: time, then arrival
            if lo <= t <= hi:
                k = int((t - lo).total_seconds()) * size // span
                expected.setdefault(k, []).append(v)
        status, answer = get_json(server, "/api/v1/channels/22/samples?" + query(size=size, **params))
        if not check(status == 200, "samples %d %r: %d %r" % (size, params, status, answer)):
            continue
        check(answer["channel"] == 22 and answer["from"] == lo.strftime("%Y-%m-%d %H:%M:%S")
              and answer["to"] == hi.strftime("%Y-%m-%d %H:%M:%S"), "samples range: %r" % {
                  k: answer[k] for k in ("channel", "from", "to")})
        buckets = answer["buckets"]
        check(len(buckets) == len(expected), "samples %d %r: %d buckets, not %d" % (size, params, len(buckets),
                                                                                   len(expected)))
        for bucket, k in zip(buckets, sorted(expected)):
            values = expected[k]
            begin = lo + datetime.timedelta(seconds=-(-k * span // size))
            end = lo + datetime.timedelta(seconds=-(-(k + 1) * span // size) - 1)
            close = all(abs(a - b) <= 0.0051 for a, b in zip(
                [bucket["min"], bucket["max"], bucket["first"], bucket["last"]],
                [min(values), max(values), values[0], values[-1]]))
            if not check(bucket["count"] == len(values) and close and bucket["from"] == begin.strftime(
                    "%Y-%m-%d %H:%M:%S") and bucket["to"] == end.strftime("%Y-%m-%d %H:%M:%S"),
                    "bucket %d of %d %r: %r, values %r" % (k, size, params, bucket, values[:5])):
                break

    for path, want in (("/api/v1/channels/42/samples", 404), ("/api/v1/channels/22/samples?size=0", 400),
                       ("/api/v1/channels/22/samples?size=10001", 400), ("/api/v1/channels/22/samples?size=x", 400),
                       ("/api/v1/channels/22/samples?from=yesterday", 400),
                       ("/api/v1/channels/99999999999999999999/samples", 404)):
        status, answer = get_json(server, path)
        check(status == want and isinstance(answer.get("error"), str) and "\n" not in answer["error"],
              "%s: %d %r" % (path, status, answer))


def check_latest(server, beacons):
    status, latest = get_json(server, "/api/v1/beacons/latest")
    newest = max(beacons, key=lambda b: (b["time"], b["record"]))
    check(status == 200 and latest == newest, "latest: %d %r, not %r" % (status, latest, newest))


def check_stream(server, db, log):
    """Events of an import that runs while the clients listen; a client that
    comes back with its last id gets what it missed."""
    before = max(b["record"] for b in get_json(server, "/api/v1/beacons")[1])
    reader = EventReader(server)
    check(reader.status == 200 and reader.content_type.startswith("text/event-stream"),
          "stream: %d %s" % (reader.status, reader.content_type))
    import_log(db, "KW5NEW", log)
    status, after = get_json(server, "/api/v1/beacons")
    new = sorted(b["record"] for b in after if b["record"] > before)
    by_record = {b["record"]: b for b in after}
    events = []
    while len(events) < len(new):
        event = reader.next_event()
        if not check(event is not None, "the stream ended after %d events" % len(events)):
            break
        events.append(event)
    reader.close()
    check([e[0] for e in events] == new, "stream ids %r, not the new records %r" % (
        [e[0] for e in events][:5], new[:5]))
    check(all(e[1] == "beacon" and e[2] == by_record[e[0]] for e in events), "stream data are not the beacons")

    # Back with the id of the tenth: the rest, from the archive.
    missed = read_events(server, len(new) - 10, last_id=new[9])
    check([e[0] for e in missed] == new[10:], "replay after %d: %r" % (new[9], [e[0] for e in missed][:5]))
    missed = read_events(server, len(new) - 20, path="/api/v1/stream?after=%d" % new[19])
    check([e[0] for e in missed] == new[20:], "?after=%d: %r" % (new[19], [e[0] for e in missed][:5]))
    status, _ = get(server, "/api/v1/stream", headers={"Last-Event-ID": "x"})
    check(status == 400, "a last event id that is no record: %d" % status)


def check_many_clients(server, db, logs, total):
    """A hundred clients while stations' logs of `total` new beacons are
    imported: each gets every one, in record order; the command line works
    beside them."""
    before = max(b["record"] for b in get_json(server, "/api/v1/beacons")[1])
    clients = 100
    connected = threading.Barrier(clients + 1, timeout=DEADLINE)
    results = [None] * clients

    def client(i):
        reader = EventReader(server, last_id=before)
        connected.wait()
        got = []
        while len(got) < total:
            event = reader.next_event()
            if event is None:  # let go: back with the last id, as a browser
                reader.close()
                reader = EventReader(server, last_id=got[-1] if got else before)
                continue
            got.append(event[0])
        reader.close()
        results[i] = got

    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(clients)]
    for thread in threads:
        thread.start()
    connected.wait()
    for station, log in logs:
        import_log(db, station, log)
        stats = run(archive_program, "stats", "--db", db)
        check(stats.returncode == 0 and b"beacons:" in stats.stdout, "stats beside the server: %r" % stats.stderr)
    new = sorted(b["record"] for b in get_json(server, "/api/v1/beacons")[1] if b["record"] > before)
    check(len(new) == total, "%d new beacons, not %d" % (len(new), total))
    for thread in threads:
        thread.join(DEADLINE)
    check(not any(t.is_alive() for t in threads), "stream clients still waiting")
    wrong = [i for i, got in enumerate(results) if got != new]
    check(not wrong, "%d of %d clients did not get the %d new beacons in order" % (len(wrong), clients, len(new)))


def check_slow_client(server, db, log, total):
    """A client that reads nothing while `total` new beacons arrive falls too
    far behind and is let go; back with its last id it still gets them all."""
    before = max(b["record"] for b in get_json(server, "/api/v1/beacons")[1])
    slow = EventReader(server, last_id=before)
    import_log(db, "KW7BIG", log)
    new = sorted(b["record"] for b in get_json(server, "/api/v1/beacons?" + query(station="KW7BIG"))[1])
    check(len(new) == total, "%d new beacons, not %d" % (len(new), total))
    # Once the stream has handed on the last of them, the slow one reads.
    read_events(server, 1, last_id=new[-2])
    got = []
    while len(got) < len(new):
        event = slow.next_event()
        if event is None:
            slow.close()
            slow = EventReader(server, last_id=got[-1] if got else before)
            continue
        got.append(event[0])
    slow.close()
    check(got == new, "the slow client got %d of %d beacons, or out of order" % (len(set(got) & set(new)), len(new)))


class KeepAliveWatcher(threading.Thread):
    """A client that listens all along, taking events as they come, and
    notes the keep-alive comment the server sends after 15 s without news."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server = server
        self.heard = threading.Event()
        self.reader = EventReader(server)

    def run(self):
        last_id = None
        while not self.heard.is_set():
            line = self.reader.response.readline()
            if not line:  # let go: back with its last id
                self.reader.close()
                self.reader = EventReader(self.server, last_id=last_id)
                continue
            if line.startswith(b"id: "):
                last_id = int(line[4:])
            elif line == b": keep-alive\n":
                self.heard.set()
        self.reader.close()


def check_keep_alive(watcher):
    check(watcher.heard.wait(DEADLINE), "no keep-alive comment on a quiet stream")


def check_stations():
    """Three stations hear the same beacons; one's clock is 5 s late."""
    db = new_archive("clock")
    log = sim_log("clock.kss", 5, 60, "2025-06-01 12:00:00")
    import_log(db, "KW1AAA", log)
    import_log(db, "KW2BBB", log)
    import_log(db, "KW3LAG", shifted(log, 5, "clock-late.kss"))
    import_log(db, "KW4ONE", sim_log("alone.kss", 6, 3, "2025-06-02 00:00:00"))
    with ServerProcess(archive_program, ["--db", db]) as server:
        status, stations = get_json(server, "/api/v1/stations")
    check(status == 200 and [s["call"] for s in stations] == ["KW1AAA", "KW2BBB", "KW3LAG", "KW4ONE"],
          "stations: %d %r" % (status, stations))
    if len(stations) != 4:
        return
    first = "2025-06-01 12:00:00"
    for s, offset, flag in zip(stations[:3], (0, 0, 5), (False, False, True)):
        check(s["receptions"] == 60 and s["beacons"] == 60 and s["alone"] == 0, "station counts: %r" % s)
        check(s["clock"] == {"offset": offset, "frames": 60, "flag": flag}, "station clock: %r" % s)
    check(stations[0]["first"] == first and stations[2]["first"] == "2025-06-01 12:00:05", "first: %r" % stations)
    check(stations[2]["last"] > stations[0]["last"], "last: %r" % stations)
    check(stations[3]["alone"] == 3 and stations[3]["clock"] == {"offset": None, "frames": 0, "flag": False},
          "a station alone: %r" % stations[3])


def check_empty_archive():
    db = new_archive("empty")
    empty = os.path.join(work, "empty.kss")
    open(empty, "wb").close()
    import_log(db, "KW1ABC", empty)
    with ServerProcess(archive_program, ["--db", db]) as server:
        status, answer = get_json(server, "/api/v1/beacons/latest")
        check(status == 404 and "error" in answer, "latest of an empty archive: %d %r" % (status, answer))
        status, answer = get_json(server, "/api/v1/channels/0/samples")
        check(status == 200 and answer["buckets"] == [] and answer["from"] is None, "samples of none: %r" % answer)
        status, answer = get_json(server, "/api/v1/beacons")
        check(status == 200 and answer == [], "beacons of none: %r" % answer)


def main():
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    db = new_archive("main")
    import_log(db, "KW1ABC", os.path.join(fixtures, "golden.kss"))
    sim = sim_log("sim.kss", 3, 400)
    import_log(db, "KW2SIM", sim)
    # Part of the sim's range: from its 100th beacon's time to its 300th's.
    times = [r.split(";")[0] for r in export(db, "csv", "--station", "KW2SIM").decode().split("\r\n")[1:-1]]
    with ServerProcess(archive_program, ["--db", db]) as server:
        watcher = KeepAliveWatcher(server)
        watcher.start()
        check_channels(server)
        beacons = check_beacons_match_export(server, db, times[100], times[300])
        check_samples(server, db)
        check_latest(server, beacons)
        check_stream(server, db, sim_log("new.kss", 11, 50, "2026-01-01 00:00:00"))
        check_many_clients(server, db, [("KW6A", sim_log("many-a.kss", 12, 150, "2026-02-01 00:00:00")),
                                        ("KW6B", sim_log("many-b.kss", 13, 150, "2026-02-02 00:00:00"))], 300)
        check_slow_client(server, db, sim_log("big.kss", 14, 30000, "2026-03-01 00:00:00"), 30000)
        check_keep_alive(watcher)
        # Stream clients still connected when the server is told to stop:
        # it ends cleanly all the same (checked on leaving the block).
        lingering = [EventReader(server) for _ in range(3)]
    for reader in lingering:
        reader.close()
    check_stations()
    check_empty_archive()
    return 1 if failures else 0


sys.exit(main())
