#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A loopback mirror of one file for the model download's tests.

    loopmirror.py --file PATH [--script JSON] [--log FILE] [--publish-digest]
                  [--etag TAG] [--rate BYTES_PER_SECOND]

Listens on 127.0.0.1 (a free port, printed as the first line of stdout) and
serves the file at every path with Range and If-Range. Each request takes
the next entry of the script (a JSON list of objects); when the list is
used up, requests are served plainly. An entry may hold:
  status: N            answer N with an empty body (Content-Range "bytes */size" for 416)
  ignoreRange: true    answer 200 with the whole file whatever was asked
  weakEtag: true       send the ETag as a weak one
  etag: TAG            send this ETag instead
  contentRangeStart: N claim a 206 starting at N (the body starts where asked)
  short: N             announce the full length but send N bytes fewer, then close
  stallAt: N, stallSeconds: S   send N bytes, wait S seconds, then go on
  pauseAt: N           send N bytes, then wait until the client goes away
  redirect: PATH       answer 302 to PATH (the next entry serves that request)
  notHttp: true        answer with bytes that are not HTTP
  endless: true        answer 200 without a length and send forever
  digest: HEX          publish this digest instead of the file's
  withholdDigest: true publish no digest on this answer
Each request is logged as one JSON line: path, range, ifRange,
acceptEncoding, the status sent.
"""
import argparse
import hashlib
import http.server
import json
import os
import socket
import sys
import time

from loopscript import Script


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--file", required=True)
    ap.add_argument("--script", default="[]")
    ap.add_argument("--log")
    ap.add_argument("--publish-digest", action="store_true")
    ap.add_argument("--etag", default='"brindlex-test-1"')
    ap.add_argument("--rate", type=int, default=0)
    args = ap.parse_args()

    path = args.file
    size = os.path.getsize(path)
    digest = hashlib.sha256(open(path, "rb").read()).hexdigest() if args.publish_digest else None
    script = Script(args.script, args.log)
    next_entry, log = script.next_entry, script.log

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send_body(self, start, end, entry):
            """Sends bytes [start, end) of the file, as the entry says."""
            stop_at = end - int(entry.get("short", 0))
            plain = not any(k in entry for k in ("pauseAt", "stallAt")) and not args.rate
            if plain:  # straight from the page cache, as a file server does
                self.wfile.flush()
                with open(path, "rb") as f:
                    at = start
                    while at < stop_at:
                        sent = os.sendfile(self.connection.fileno(), f.fileno(), at, stop_at - at)
                        if sent <= 0:
                            break
                        at += sent
                return
            with open(path, "rb") as f:
                f.seek(start)
                at = start
                while at < stop_at:
                    if "pauseAt" in entry and at >= int(entry["pauseAt"]):
                        self.wfile.flush()
                        while True:  # until the client goes away
                            time.sleep(0.2)
                            try:
                                self.connection.send(b"")
                                r = self.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)
                                if r == b"":
                                    return
                            except BlockingIOError:
                                continue
                            except OSError:
                                return
                    if "stallAt" in entry and at >= int(entry["stallAt"]) and not entry.get("_stalled"):
                        self.wfile.flush()
                        time.sleep(float(entry.get("stallSeconds", 1)))
                        entry["_stalled"] = True
                    limit = stop_at
                    for key in ("pauseAt", "stallAt"):
                        if key in entry and at < int(entry[key]):
                            limit = min(limit, int(entry[key]))
                    chunk = f.read(min(65536, limit - at))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    at += len(chunk)
                    if args.rate:
                        self.wfile.flush()
                        time.sleep(len(chunk) / args.rate)
            self.wfile.flush()

        def do_GET(self):
            entry = next_entry()
            rng = self.headers.get("Range")
            if_range = self.headers.get("If-Range")
            record = {"path": self.path, "range": rng, "ifRange": if_range,
                      "acceptEncoding": self.headers.get("Accept-Encoding")}
            etag = entry.get("etag", args.etag)
            if entry.get("weakEtag"):
                etag = "W/" + etag
            published = None if entry.get("withholdDigest") else entry.get("digest", digest)

            def common_headers():
                self.send_header("ETag", etag)
                self.send_header("Last-Modified", "Mon, 01 Apr 2024 00:00:00 GMT")
                if published:
                    self.send_header("X-Linked-ETag", '"%s"' % published)
                self.send_header("Connection", "close")

            if entry.get("notHttp"):
                record["status"] = 0
                log(record)
                self.wfile.write(b"SSH-2.0-not-http\r\n\r\n")
                self.close_connection = True
                return
            if "redirect" in entry:
                record["status"] = 302
                log(record)
                self.send_response(302)
                self.send_header("Location", entry["redirect"])
                if published:
                    self.send_header("X-Linked-ETag", '"%s"' % published)
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
                return
            if "status" in entry:
                status = int(entry["status"])
                record["status"] = status
                log(record)
                self.send_response(status)
                if status == 416:
                    self.send_header("Content-Range", "bytes */%d" % size)
                common_headers()
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if entry.get("endless"):
                record["status"] = 200
                log(record)
                self.send_response(200)
                common_headers()
                self.end_headers()
                try:
                    block = b"\0" * 65536
                    while True:
                        self.wfile.write(block)
                except OSError:
                    return
            start = 0
            if rng and rng.startswith("bytes=") and not entry.get("ignoreRange"):
                if if_range is None or if_range == etag:
                    start = int(rng[6:].split("-")[0])
            if start >= size and start > 0:
                record["status"] = 416
                log(record)
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                common_headers()
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if start > 0:
                claimed = int(entry.get("contentRangeStart", start))
                record["status"] = 206
                log(record)
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (claimed, size - 1, size))
            else:
                record["status"] = 200
                log(record)
                self.send_response(200)
            common_headers()
            self.send_header("Content-Length", str(size - start))
            self.end_headers()
            try:
                self.send_body(start, size, entry)
            except OSError:
                pass
            self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
