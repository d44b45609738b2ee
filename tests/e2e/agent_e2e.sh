#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The watch agent for real, under a private Xvfb and session bus, started as
# a new user does with the agent on and a Downloads folder named 下载 by
# user-dirs.dirs; run twice:
#  - with trayer as the tray host: a click on the tray icon opens the popover;
#  - without a host: the status-bar button opens it.
# Each time a child copies an invoice into 下载/sub/: within 2–4 s the agent
# has one suggestion (the state dump); "采用" renames it on disk and records
# "盯梢改名" in the undo journal; no second suggestion comes, nor after
# Ctrl+Z. Screenshots go to the second argument.
set -euo pipefail

bin=$1
shots=$2
# Each run in a session (bus, X server, accessibility) of its own.
if [ -z "${3:-}" ]; then
  for mode in tray button; do
    status=0
    env -u BX_E2E_BUS bash "$0" "$bin" "$shots" "$mode" || status=$?
    [ "$status" = 0 ] || exit "$status"
  done
  echo "agent e2e: all checks passed; screenshots in $shots"
  exit 0
fi
here="$(cd "$(dirname "$0")" && pwd)"
tools="xdotool import python3 trayer"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

invoice='电子发票（增值税专用发票）
发票号码：24312000000012345678
开票日期：2024年05月17日
购买方 名称：北京市星河科技有限公司
销售方 名称：上海云帆贸易有限公司
*信息技术服务*软件开发费 1 1132.74 13% 147.26
价税合计（大写）壹仟贰佰捌拾元整 （小写）¥1,280.00'

agent() {
  python3 - "$dump" "$1" <<'PY'
import json, sys
a = json.load(open(sys.argv[1]))["agent"]
what = sys.argv[2]
if what == "count": print(len(a["pending"]))
elif what == "tray": print("yes" if a["trayItem"] else "no")
elif what == "running": print("yes" if a["running"] else "no")
elif what == "button" and a["button"]: x, y, w, h = a["button"]; print(x + w // 2, y + h // 2)
PY
}
is() { [ "$(agent "$2" 2>/dev/null)" = "$1" ]; }
shot() { sleep 0.5; import -window root "$shots/$1.png"; }

run() {
  local mode=$1
  user_env "$tmp/$mode"
  mkdir -p "$HOME/下载/sub"
  printf 'XDG_DOWNLOAD_DIR="$HOME/下载"\nXDG_DESKTOP_DIR="$HOME/桌面"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
  printf '%s\n' "$invoice" >"$tmp/invoice.txt"
  dump="$tmp/$mode.json"
  local host=""
  if [ "$mode" = tray ]; then
    trayer --edge top --align right --widthtype request --height 22 --SetDockType true --transparent false &
    host=$!
    pids+=($host)
    sleep 1
  fi
  # The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
  # user who has been through it.
  LANGUAGE=zh_CN "$bin/brindlex" -onboardingCompleted YES -agentEnabled YES -autoModelTried YES -BrindlexStateDump "$dump" "$HOME" &
  app=$!
  pids+=($app)
  waitfor 100 test -s "$dump" || fail "$mode: the window did not start"
  waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "$mode: no window on the X server"
  waitfor 50 is yes running || fail "$mode: the agent does not run"
  if [ "$mode" = tray ]; then
    waitfor 50 is yes tray || fail "tray: Qt sees no tray with trayer as its host"
  else
    is no tray || fail "button: a tray item without a host"
  fi
  sleep 1
  local t0=$(date +%s%N)
  (cp "$tmp/invoice.txt" "$HOME/下载/sub/scan.txt") &
  waitfor 60 is 1 count || fail "$mode: no suggestion within 6 s"
  local ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  echo "$mode: suggestion after $ms ms"
  [ "$ms" -ge 1900 ] && [ "$ms" -le 4500 ] || fail "$mode: the suggestion came after $ms ms, not within 2–4 s"
  if [ "$mode" = tray ]; then
    local panel
    panel=$(xdotool search --onlyvisible --class trayer | head -1) || fail "no trayer window"
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    xdotool mousemove --sync $((X + WIDTH - 11)) $((Y + 11)) click 1
  else
    waitfor 30 test -n "$(agent button 2>/dev/null)" || fail "button: no status-bar button to the popover"
    xdotool mousemove --sync $(agent button) click 1
  fi
  shot "agent-$mode-1-popover"
  # The popup's one row: its accept button in the lower right corner.
  local pop
  waitfor 30 xdotool search --onlyvisible --name "后台盯梢" >/dev/null || fail "$mode: the popover did not open"
  pop=$(xdotool search --onlyvisible --name "后台盯梢" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$pop")"
  xdotool mousemove --sync $((X + WIDTH - 50)) $((Y + HEIGHT - 34)) click 1
  waitfor 30 is 0 count || fail "$mode: the suggestion stays after 采用"
  ls "$HOME/下载/sub" | grep -q '上海云帆' || fail "$mode: not renamed on disk: $(ls "$HOME/下载/sub")"
  [ ! -e "$HOME/下载/sub/scan.txt" ] || fail "$mode: the old name is still there"
  grep -q '盯梢改名' "$BRINDLEX_HOME/undo-journal.jsonl" || fail "$mode: no 盯梢改名 in the undo journal"
  shot "agent-$mode-2-applied"
  xdotool key Escape
  sleep 3
  is 0 count || fail "$mode: a second suggestion after the agent's own rename"
  local wid
  wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
  xdotool key ctrl+z
  waitfor 50 test -e "$HOME/下载/sub/scan.txt" || fail "$mode: Ctrl+Z did not bring the old name back"
  sleep 4
  is 0 count || fail "$mode: a suggestion after Ctrl+Z"
  shot "agent-$mode-3-undone"
  kill -TERM "$app"
  for ((i = 0; i < 50; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if [ -n "$host" ]; then kill "$host" 2>/dev/null || true; fi
  echo "$mode: passed"
}

run "$3"
