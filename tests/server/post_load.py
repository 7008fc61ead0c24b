"""Posting stations for the tests: distinct beacons posted from several
threads on keep-alive connections, and what the server answered."""
import http.client
import threading
import urllib.parse

import kiss_log
from server_process import Connection


def distinct_beacon(template, n):
    """A beacon of its own for every n: four bytes of the template's
    telemetry replaced by n."""
    return template[:100] + n.to_bytes(4, "big") + template[104:]


def rx_time(n):
    """A reception time of its own for every n (one a second from 2025)."""
    day, second = divmod(n, 86400)
    return "2025-01-%02d %02d:%02d:%02d" % (1 + day, second // 3600, second // 60 % 60, second % 60)


class Load:
    """Threads that post until stopped; `acknowledged` holds the numbers
    of the frames answered 201, `statuses` every status (or the exception's
    name) seen."""

    def __init__(self, port, template, threads=8, station="LOAD"):
        self.port = port
        self.template = template
        self.station = station
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.acknowledged = []
        self.statuses = {}
        self.next = 0
        self.threads = [threading.Thread(target=self._post, daemon=True) for _ in range(threads)]

    def _take(self):
        with self.lock:
            self.next += 1
            return self.next

    def _count(self, status):
        with self.lock:
            self.statuses[status] = self.statuses.get(status, 0) + 1

    def _post(self):
        conn = None
        while not self.stop.is_set():
            n = self._take()
            body = urllib.parse.urlencode(
                kiss_log.form(self.station, rx_time(n), distinct_beacon(self.template, n))).encode()
            try:
                conn = conn or Connection("127.0.0.1", self.port, timeout=60)
                conn.request("POST", "/api/telemetry/", body, {"Content-Type": "application/x-www-form-urlencoded"})
                response = conn.getresponse()
                response.read()
                self._count(response.status)
                if response.status == 201:
                    with self.lock:
                        self.acknowledged.append(n)
            except (OSError, http.client.HTTPException) as error:
                self._count(type(error).__name__)
                conn = None
                if self.stop.wait(0.05):
                    return

    def start(self):
        for t in self.threads:
            t.start()
        return self

    def finish(self):
        self.stop.set()
        for t in self.threads:
            t.join(timeout=120)
