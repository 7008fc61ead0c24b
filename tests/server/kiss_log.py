"""KISS logs read and written by the tests, independently of the programs."""

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
TIMESTAMP = 0x09


def unescape(raw):
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i] == FESC and i + 1 < len(raw) and raw[i + 1] in (TFEND, TFESC):
            out.append(FEND if raw[i + 1] == TFEND else FESC)
            i += 2
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def escape(frame):
    return frame.replace(bytes([FESC]), bytes([FESC, TFESC])).replace(bytes([FEND]), bytes([FESC, TFEND]))


def dated_frames(path):
    """[(rx_time text, frame bytes with the KISS command byte)] of a log
    whose frames follow their text time stamps."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    time = ""
    for raw in data.split(bytes([FEND])):
        if not raw:
            continue
        frame = unescape(raw)
        if frame[0] == TIMESTAMP:
            time = frame[1:].decode()
        else:
            out.append((time, frame))
    return out


def iso(rx_time, fraction=".123"):
    return rx_time.replace(" ", "T") + fraction + "Z"


def form(station, rx_time, frame, norad="99999"):
    """The form fields kittiwake-decode --submit sends for a frame."""
    return {"noradID": norad, "source": station, "timestamp": iso(rx_time), "frame": frame[1:].hex().upper(),
            "locator": "longLat", "longitude": "4.3570E", "latitude": "52.0116N"}
