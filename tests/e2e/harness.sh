# SPDX-License-Identifier: GPL-3.0-or-later
# What the real-program tests share, sourced at their top with the tools
# they need: a session bus of their own (the script runs again under
# dbus-run-session), a temporary folder, the processes to end on exit,
# fail and waitfor, and a private Xvfb as DISPLAY.
#   source harness.sh TOOL...
for tool in Xvfb dbus-run-session "$@"; do
  if ! command -v "$tool" >/dev/null 2>&1; then echo "skipped: $tool is not installed"; exit 77; fi
done
if [ -z "${BX_E2E_BUS:-}" ]; then
  export BX_E2E_BUS=1
  exec dbus-run-session -- bash "$0" "${BX_E2E_ARGS[@]}"
fi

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

Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$tmp/display" 2>/dev/null &
pids+=($!)
waitfor 100 test -s "$tmp/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$tmp/display")"
export QT_QPA_PLATFORM=xcb
