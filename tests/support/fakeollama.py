#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A fake local model server on loopback for the naming tests.

    fakeollama.py [--log FILE] [--script JSON] [--models JSON] [--generate TEXT]

Listens on 127.0.0.1 (a free port, printed as the first line of stdout).
GET /api/tags answers {"models": MODELS}; POST /api/generate answers
{"response": ...}. Each request takes the next entry of the script (a JSON
list of objects); when it is used up, tags answer 200 and generations the
response TEXT ("{}" by default). An entry may hold:
  status: N          answer with this status (the body as below)
  response: TEXT     the generation's "response"
  body: TEXT         send this body as it stands instead
  bodyHex: HEX       send these bytes as the body
  bigBody: N         send a body of N bytes of "a"
  hang: true         never answer (until the client goes away)
Each request is logged as one JSON line: method, path, body (text).
"""
import argparse
import http.server
import json
import socketserver
import time

from loopscript import Script


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log")
    ap.add_argument("--script", default="[]")
    ap.add_argument("--models", default='[{"name": "qwen2.5:7b"}]')
    ap.add_argument("--generate", default="{}", help="the response of generations the script does not cover")
    args = ap.parse_args()
    models = json.loads(args.models)
    script = Script(args.script, args.log)
    next_entry, log = script.next_entry, script.log

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def answer(self, default_body):
            entry = next_entry()
            if entry.get("hang"):
                time.sleep(60)
                return
            if "bodyHex" in entry:
                body = bytes.fromhex(entry["bodyHex"])
            elif "bigBody" in entry:
                body = b"a" * int(entry["bigBody"])
            elif "body" in entry:
                body = entry["body"].encode("utf-8")
            elif "response" in entry:
                body = json.dumps({"response": entry["response"]}).encode("utf-8")
            else:
                body = default_body
            self.send_response(int(entry.get("status", 200)))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except Exception:
                pass

        def do_GET(self):
            log({"method": "GET", "path": self.path})
            self.answer(json.dumps({"models": models}).encode("utf-8"))

        def do_POST(self):
            n = int(self.headers.get("Content-Length", "0"))
            data = self.rfile.read(n)
            log({"method": "POST", "path": self.path, "body": data.decode("utf-8", "replace"),
                 "contentType": self.headers.get("Content-Type", "")})
            self.answer(json.dumps({"response": args.generate}).encode("utf-8"))

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
