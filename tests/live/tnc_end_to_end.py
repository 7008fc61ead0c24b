#!/usr/bin/env python3
"""End to end through a real software TNC.

The test makes beacon frames of its own (an encoder independent of the
program), writes them into a KISS log, and turns the same frames into
1200-baud AFSK audio with direwolf's gen_packets. direwolf demodulates that
audio from standard input and serves KISS over TCP on a free port, where
kittiwake-decode --kiss-tcp receives them. The beacons it prints must be the
ones the log gives (reception times aside, which differ by nature), its hex
dump the log's, and its recording must give the same table again.

usage: tnc_end_to_end.py KITTIWAKE-DECODE WORKDIR
"""
import os
import random
import shutil
import socket
import subprocess
import sys
import time
import wave

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
BEACONS = 12
SOURCE, DEST = ("KW1ABC", 7), ("CQ", 3)


def ax25_address(call, ssid, last):
    # What direwolf puts on the air for a UI frame: command bit set in the
    # destination, reserved bits set, the last address marked.
    octets = bytes(ord(c) << 1 for c in call.ljust(6))
    return octets + bytes([(0xE0 if not last else 0xE1) | ssid << 1])


def make_frames():
    rng = random.Random(12)
    printable = [b for b in range(0x20, 0x7F) if b != ord("<")]
    frames = []
    for n in range(BEACONS):
        # The beacon after its KISS command byte: 16 bytes of addresses,
        # control and protocol, then 188 bytes of text and telemetry. Most
        # bytes printable (gen_packets takes a line of at most 399
        # characters), a few that KISS must escape or that no text could
        # carry, and a line feed last, which gen_packets adds itself.
        info = bytearray(rng.choice(printable) for _ in range(187))
        for position, value in zip(rng.sample(range(90, 187), 6), [FEND, FESC, 0x00, 0xFF, FEND, 0x0D]):
            info[position] = value
        info[n % 80] = FEND if n % 3 == 0 else info[n % 80]
        info.append(0x0A)
        frames.append(ax25_address(*DEST, False) + ax25_address(*SOURCE, True) + b"\x03\xf0" + bytes(info))
    return frames


def monitor_line(frame):
    info = frame[16:]
    text = "".join(chr(b) if 0x20 <= b < 0x7F and b != ord("<") else "<0x%02x>" % b for b in info[:-1])
    line = "%s-%d>%s-%d:%s\n" % (SOURCE[0], SOURCE[1], DEST[0], DEST[1], text)
    assert len(line) - 1 <= 399, len(line)
    return line


def kiss_escape(data):
    out = bytearray()
    for b in data:
        out += bytes([FESC, TFEND]) if b == FEND else bytes([FESC, TFESC]) if b == FESC else bytes([b])
    return bytes(out)


def free_port():
    # direwolf takes KISS ports up to 49151 only, below the range the system
    # hands out for port 0; so a free one is looked for there.
    rng = random.Random()
    while True:
        port = rng.randrange(20000, 49152)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue


def run(args, **kwargs):
    return subprocess.run(args, check=True, timeout=120, **kwargs)


def main():
    decode, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    frames = make_frames()

    log = os.path.join(work, "sent.kss")
    with open(log, "wb") as f:
        for frame in frames:
            f.write(bytes([FEND, 0x00]) + kiss_escape(frame) + bytes([FEND]))
    packets = os.path.join(work, "packets.txt")
    with open(packets, "w", encoding="latin-1") as f:
        f.writelines(monitor_line(frame) for frame in frames)
    audio = os.path.join(work, "packets.wav")
    run(["gen_packets", "-r", "44100", "-o", audio, packets], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(audio, "rb") as w:
        assert w.getframerate() == 44100 and w.getsampwidth() == 2 and w.getnchannels() == 1
        pcm = w.readframes(w.getnframes())

    port = free_port()
    config = os.path.join(work, "direwolf.conf")
    with open(config, "w") as f:
        f.write("ADEVICE stdin null\nARATE 44100\nACHANNELS 1\nCHANNEL 0\nMODEM 1200\n"
                "KISSPORT %d\nAGWPORT 0\n" % port)
    tnc_log = open(os.path.join(work, "direwolf.log"), "w")
    tnc = subprocess.Popen(["direwolf", "-c", config, "-t", "0"], stdin=subprocess.PIPE,
                           stdout=tnc_log, stderr=subprocess.STDOUT, cwd=work)
    live = None
    try:
        deadline = time.time() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.time() > deadline or tnc.poll() is not None or "Using 8001" in open(tnc_log.name).read():
                    raise SystemExit("direwolf did not open its KISS port; see direwolf.log")
                time.sleep(0.1)

        live_csv, live_hex = os.path.join(work, "live.csv"), os.path.join(work, "live.hex")
        recordings = os.path.join(work, "recorded")
        live = subprocess.Popen([decode, "--kiss-tcp", "127.0.0.1:%d" % port, "--count", str(BEACONS),
                                 "--csv", live_csv, "--hex", live_hex, "--record-log", recordings],
                                stderr=subprocess.PIPE, text=True)
        first = live.stderr.readline()
        if not first.startswith("kittiwake-decode: receiving from 127.0.0.1:"):
            raise SystemExit("kittiwake-decode did not connect: " + first)
        # Audio, then a second of silence so that the last frame is heard out.
        tnc.stdin.write(pcm + bytes(2 * 44100))
        tnc.stdin.flush()
        rest = live.stderr.read()
        status = live.wait(timeout=60)
        if status != 0:
            raise SystemExit("kittiwake-decode --kiss-tcp ended with %d: %s" % (status, rest))
    finally:
        if live is not None and live.poll() is None:
            live.kill()
        tnc.stdin.close()
        try:
            tnc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            tnc.kill()

    log_csv, log_hex = os.path.join(work, "log.csv"), os.path.join(work, "log.hex")
    run([decode, "--quiet", "--csv", log_csv, "--hex", log_hex, log])
    failures = []

    def table(path):
        with open(path, encoding="latin-1", newline="") as f:
            return f.read().split("\r\n")

    live_rows, log_rows = table(live_csv), table(log_csv)
    if len(live_rows) != BEACONS + 2:
        failures.append("live table has %d lines, expected %d" % (len(live_rows), BEACONS + 2))
    # The reception time is the first field: the log has none, live beacons
    # carry the time they arrived.
    strip = lambda rows: [row.split(";", 1)[-1] for row in rows]
    if live_rows[0] != log_rows[0] or strip(live_rows[1:]) != strip(log_rows[1:]):
        failures.append("beacons from the TNC differ from those of the log")
    if any(len(row.split(";", 1)[0]) != 19 for row in live_rows[1:-1]):
        failures.append("a live beacon has no reception time")
    if open(live_hex, "rb").read() != open(log_hex, "rb").read():
        failures.append("hex dump from the TNC differs from that of the log")

    recorded = sorted(os.listdir(recordings))
    if not recorded or not all(name.startswith("kittiwake-") and name.endswith(".kss") for name in recorded):
        failures.append("no daily recording: %s" % recorded)
    else:
        again = os.path.join(work, "again.csv")
        run([decode, "--quiet", "--csv", again] + [os.path.join(recordings, name) for name in recorded])
        if open(again, "rb").read() != open(live_csv, "rb").read():
            failures.append("the recording opened again gives another table than the live one")

    if failures:
        raise SystemExit("\n".join(failures))
    print("%d beacons through direwolf on port %d match the log" % (BEACONS, port))


if __name__ == "__main__":
    main()
