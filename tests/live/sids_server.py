#!/usr/bin/env python3
"""A telemetry server for the tests: takes SiDS form POSTs on 127.0.0.1.

Prints its port on the first line of standard output, then one line per
request it accepted: the form fields as key=value pairs in the order sent,
separated by '&' exactly as they arrived (so URL-encoding can be checked).

  --fail N     answer 503 to the first N requests
  --reject N   answer 400 to the first N requests (after any failures)
  --silent     accept connections but never answer (a server that hangs)
  --answers S,S,...  answer these statuses to the first requests, one each
               (after any failures and rejections); a 3xx points to
               https://moved.example.org/api/telemetry/?key=SECRET
  --hang-after N     never answer a request after the first N it accepted
  --token T    answer 401 to a request without "Authorization: Token T"
"""
import argparse
import http.server
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--fail", type=int, default=0)
parser.add_argument("--reject", type=int, default=0)
parser.add_argument("--silent", action="store_true")
parser.add_argument("--answers", default="")
parser.add_argument("--hang-after", type=int, default=-1)
parser.add_argument("--token", default="")
args = parser.parse_args()
answers = [int(status) for status in args.answers.split(",") if status]
lock = threading.Lock()
seen = 0
accepted = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global seen, accepted
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("ascii")
        if args.silent:
            time.sleep(3600)
            return
        with lock:
            seen += 1
            number = seen
            hang = args.hang_after >= 0 and accepted >= args.hang_after
        if hang:
            time.sleep(3600)
            return
        answer = number - args.fail - args.reject
        if args.token and self.headers.get("Authorization", "") != "Token " + args.token:
            self.send_response(401)
        elif number <= args.fail:
            self.send_response(503)
        elif number <= args.fail + args.reject:
            self.send_response(400)
        elif answer <= len(answers):
            status = answers[answer - 1]
            self.send_response(status)
            if 300 <= status < 400:
                self.send_header("Location", "https://moved.example.org/api/telemetry/?key=SECRET")
        else:
            self.send_response(201)
            with lock:
                accepted += 1
                print(self.path + " " + self.headers.get("Content-Type", "") + " " + body, flush=True)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
