"""The mission server as a process on a free loopback port, for the tests.

    with ServerProcess(archive_program, ["--db", path]) as server:
        status, body = server.post_form("/api/telemetry/", fields)

The server is started with --listen 127.0.0.1:0 and the port is read from
its startup line; leaving the block ends it with SIGTERM and checks that it
ended cleanly.
"""
import http.client
import os
import re
import signal
import socket
import subprocess
import threading
import urllib.parse

STARTUP = re.compile(r"kittiwake-archive: serving (.*) on http://127\.0\.0\.1:(\d+)/ \((.*)\)")
DEADLINE = 60  # seconds: generous, a sanitizer build is slow


class Connection(http.client.HTTPConnection):
    """Headers and body go in separate writes: without TCP_NODELAY the body
    would wait for the server's delayed acknowledgement."""

    def connect(self):
        super().connect()
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


class ServerProcess:
    def __init__(self, program, args, env=None):
        self.program = program
        self.args = args
        self.env = env
        self.proc = None
        self.port = None
        self.inbox = None
        self.stderr_lines = []

    def start(self):
        self.proc = subprocess.Popen([self.program, "serve", "--listen", "127.0.0.1:0"] + self.args,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                     errors="replace", env=self.env)
        first = self.proc.stderr.readline()
        self.stderr_lines.append(first)
        match = STARTUP.search(first)
        if not match:
            rest = self.proc.stderr.read() if self.proc.poll() is not None else ""
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("no startup line: %r %r" % (first, rest))
        self.port = int(match.group(2))
        self.inbox = match.group(3)
        # Drain the rest so that the server never blocks on a full pipe.
        self._drain = threading.Thread(target=self._read_rest, daemon=True)
        self._drain.start()
        return self

    def _read_rest(self):
        for line in self.proc.stderr:
            self.stderr_lines.append(line)

    def stop(self, sig=signal.SIGTERM):
        """Ends the server with `sig`; its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            status = self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = "hung"
        self._drain.join(timeout=DEADLINE)
        return status

    def stderr(self):
        return "".join(self.stderr_lines)

    def __enter__(self):
        return self.start()

    def __exit__(self, kind, value, traceback):
        status = self.stop()
        if kind is None and status != 0:
            raise RuntimeError("the server ended with %s: %s" % (status, self.stderr()))

    def connection(self, timeout=DEADLINE):
        return Connection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, connection=None):
        """(status, body bytes) of one request, on `connection` when given."""
        conn = connection or self.connection()
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            if connection is None:
                conn.close()

    def post_form(self, path, fields, headers=None, connection=None):
        body = urllib.parse.urlencode(fields).encode()
        all_headers = {"Content-Type": "application/x-www-form-urlencoded"}
        all_headers.update(headers or {})
        return self.request("POST", path, body, all_headers, connection)
