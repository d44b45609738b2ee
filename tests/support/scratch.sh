# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the test scripts that run whole programs: a temporary folder
# $tmp removed at exit together with every process in `pids`, and
# fail MESSAGE (prints $tmp/dump.json when there is one) and
# waitfor TENTHS COMMAND....
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$tmp/dump.json" ] && cat "$tmp/dump.json" >&2; exit 1; }
# waits up to $1 tenths of a second for the command after it to succeed
waitfor() { local n=$1; shift; for ((i = 0; i < n; i++)); do if "$@"; then return 0; fi; sleep 0.1; done; return 1; }
