#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The file table in a real window: a private X server (Xvfb) and session bus,
# a host program showing one pane's table on a fixture folder, and xdotool
# for the user: a click on the size header, "xm" typed (项目资料 is selected),
# F2, a new name and Return. The state dump, the action log and the disk are
# checked; screenshots stay in the output folder for a developer to look at.
#
#   real_window_test.sh HOST OUTDIR
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
host=$1
out=$2
for tool in Xvfb xdotool dbus-run-session import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done
rm -rf "$out"
mkdir -p "$out/fixture"
fixture="$out/fixture"
mkdir "$fixture/项目资料"
head -c 5000 /dev/zero > "$fixture/a-big.bin"
head -c 10 /dev/zero > "$fixture/b-small.txt"
head -c 700 /dev/zero > "$fixture/readme.md"

xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Xvfb picks a free display and reports it on the descriptor.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1000x600x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
# Several servers starting at once on a busy machine try display after
# display: allow a minute.
display=
for _ in $(seq 1 600); do
  if read -r -t 0.1 -u "$fd" display && [ -n "$display" ]; then break; fi
done
[ -n "$display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$display
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

export HOME="$out/home" XDG_CONFIG_HOME="$out/home/config" XDG_DATA_HOME="$out/home/data" \
  XDG_CACHE_HOME="$out/home/cache" BRINDLEX_HOME="$out/home/base" LANGUAGE=zh_CN
mkdir -p "$HOME"

# The session: the host and the user's steps, under one private bus.
dbus-run-session -- bash -s "$host" "$fixture" "$out" <<'SESSION'
set -euo pipefail
host=$1 fixture=$2 out=$3
dump="$out/state.json"
"$host" "$fixture" "$out/actions.log" "$dump" >"$out/host.log" 2>&1 &
host_pid=$!
trap 'kill "$host_pid" 2>/dev/null || true' EXIT
field() { python3 -c "import json,sys; d=json.load(open('$dump')); print($1)"; }
# Generous, by the clock (each look starts a python): the suite runs many
# tests at once on a busy machine.
wait_for() {
  local end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    if [ -f "$dump" ] && python3 -c "import json,sys; d=json.load(open('$dump')); sys.exit(0 if ($1) else 1)" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "FAIL: timed out waiting for: $1"; cat "$dump" 2>/dev/null || true; exit 1
}
wait_for "d['exposed'] and len(d['rows']) == 4"
import -window root "$out/1-listed.png"
read -r hx hy < <(field "d['sizeHeader'][0], d['sizeHeader'][1]" | tr -d '(),')
read -r bx by < <(field "d['body'][0], d['body'][1]" | tr -d '(),')
xdotool mousemove "$bx" "$by" click 1   # focus the table (no window manager here)
xdotool mousemove "$hx" "$hy" click 1
wait_for "d['sortKey'] == 'size' and d['sortAsc']"
files=$(field "','.join(r for r in d['rows'] if r != '项目资料')")
[ "$files" = "b-small.txt,readme.md,a-big.bin" ] || { echo "FAIL: order $files"; exit 1; }
xdotool type --delay 60 xm
wait_for "d['selected'] == ['项目资料']"
import -window root "$out/2-type-select.png"
xdotool key F2
wait_for "d['editing']"
xdotool key ctrl+a
xdotool type --delay 40 renamed
import -window root "$out/3-editing.png"
xdotool key Return
wait_for "'renamed' in d['rows'] and not d['editing']"
import -window root "$out/4-renamed.png"
grep -q "rename $fixture/项目资料 renamed" "$out/actions.log" || { echo "FAIL: log"; cat "$out/actions.log"; exit 1; }
[ -d "$fixture/renamed" ] && [ ! -e "$fixture/项目资料" ] || { echo "FAIL: disk"; ls "$fixture"; exit 1; }
echo "PASS"
SESSION
