# SPDX-License-Identifier: GPL-3.0-or-later
"""What the loopback servers of the tests share: the script of per-request
behaviours (a JSON list of objects, one taken per request; {} once it is used
up) and the request log (one JSON line per request), both under one lock, as
requests are served on several threads."""
import json
import threading


class Script:
    def __init__(self, script_json, log_path):
        self.entries = json.loads(script_json)
        self.log_path = log_path
        self.lock = threading.Lock()

    def next_entry(self):
        with self.lock:
            return self.entries.pop(0) if self.entries else {}

    def log(self, record):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a") as f:
            f.write(json.dumps(record) + "\n")
