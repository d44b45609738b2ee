#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The pane search for real, under a private Xvfb and session bus with no
# window manager, in a fresh HOME:
#  - Ctrl+F, a click on 含子文件夹 and "zgbg" bring 中国报告.txt from a
#    subfolder; Return selects it; Esc leaves the search and gives back the
#    selection made before it;
#  - with the content index on (-contentIndexEnabled YES over ~/Downloads),
#    文件内容 finds a word with its excerpt;
#  - 620 px wide, the top row's buttons wait in 更多 and the bar's filters
#    in 筛选, both menus open;
#  - screenshots of the bar wide and narrow, the introduction, an empty
#    result, results with excerpts and the index's off view, for a look.
# Screenshots go to the folder given as the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import python3 gdbus"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
here=$(dirname "$0")

user_env "$tmp/u"
accessibility_on
folder="$tmp/files"
mkdir -p "$folder/年度/深处"
printf '报告\n' >"$folder/年度/深处/中国报告.txt"
for n in alpha.txt beta.txt gamma.txt; do printf '%s\n' "$n" >"$folder/$n"; done
mkdir -p "$HOME/Downloads"
printf 'The tenant pays a penalty of 500 when the rent is late.\n' >"$HOME/Downloads/lease.txt"
printf 'Nothing to see here.\n' >"$HOME/Downloads/other.txt"
dump="$tmp/dump.json"

query() {
  python3 - "$dump" "$@" <<'PY'
import json, sys
w = json.load(open(sys.argv[1]))["windows"][0]["active"]
what = sys.argv[2]
if what == "selection": print(",".join(sorted(p.rsplit("/", 1)[-1] for p in w["selection"])))
elif what == "items": print(",".join(w["items"]))
elif what == "scope": print(w["search"]["scope"])
elif what == "phase": print(w["search"]["phase"])
elif what == "snippet": print(w["search"]["snippets"].get(sys.argv[3], ""))
PY
}
is() { [ "$(query "${@:2}" 2>/dev/null)" = "$1" ]; }
has() { query "${@:2}" 2>/dev/null | tr ',' '\n' | grep -qx "$1"; }
click() {
  local at
  at=$(/usr/bin/python3 "$here/atspibutton.py" Brindlex "$1" 15) || fail "no button named $1"
  xdotool mousemove $at click 1
}

start() {
  # The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
  # user who has been through it.
  LANGUAGE=zh_CN "$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -BrindlexStateDump "$dump" "$@" "$folder" &
  app=$!
  pids+=($app)
  waitfor 100 test -s "$dump" || fail "the window did not start"
  waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
  wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
  xdotool windowfocus --sync "$wid"
  xdotool windowsize --sync "$wid" 1200 720
  sleep 0.5
}
stop() {
  kill -TERM "$app"
  for ((i = 0; i < 50; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  wait "$app" 2>/dev/null || true
}

start
waitfor 50 has alpha.txt items || fail "the pane lists nothing"
eval "$(xdotool getwindowgeometry --shell "$wid")"
# Three files selected before the search.
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 120)) click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+a
waitfor 30 is "alpha.txt,beta.txt,gamma.txt,年度" selection || fail "select all gave $(query selection)"

xdotool key --clearmodifiers ctrl+f
sleep 0.5
click 含子文件夹
waitfor 30 is subfolders scope || fail "the scope is $(query scope)"
sleep 0.5
import -window root "$shots/intro-subfolders.png"
import -window root "$shots/bar-wide.png"
xdotool type --delay 60 zgbg
waitfor 50 has 中国报告.txt items || fail "zgbg did not find 中国报告.txt: $(query items)"
sleep 0.3
import -window root "$shots/results-subfolders.png"
xdotool key --clearmodifiers Return
waitfor 30 is 中国报告.txt selection || fail "Return selected \"$(query selection)\""
xdotool key --clearmodifiers Escape
waitfor 30 is folder scope || fail "Esc did not leave the search"
waitfor 30 is "alpha.txt,beta.txt,gamma.txt,年度" selection || fail "Esc gave back \"$(query selection)\""
echo "subfolders ok"

# An empty result, the narrow bar, and the index's off view.
xdotool key --clearmodifiers ctrl+f
sleep 0.3
click 含子文件夹
xdotool type --delay 40 qqqzzz
waitfor 50 is done phase || fail "the empty search did not finish"
sleep 0.3
import -window root "$shots/empty.png"
xdotool windowsize --sync "$wid" 620 600
sleep 0.8
import -window root "$shots/bar-narrow.png"
# The row keeps its buttons in 更多 and the bar its filters in 筛选, each
# opening its menu.
for name in 更多 筛选; do
  click "$name"
  sleep 0.5
  import -window root "$shots/narrow-menu-$name.png"
  xdotool key --clearmodifiers Escape
  sleep 0.3
done
is subfolders scope || fail "closing the menus left the search: $(query scope)"
xdotool windowsize --sync "$wid" 1200 720
sleep 0.5
xdotool key --clearmodifiers ctrl+shift+f
waitfor 30 is content scope || fail "Ctrl+Shift+F gave the scope $(query scope)"
sleep 0.5
import -window root "$shots/content-off.png"
stop
echo "views ok"

# The content scope with the index on.
start -contentIndexEnabled YES
xdotool key --clearmodifiers ctrl+shift+f
waitfor 30 is content scope || fail "Ctrl+Shift+F gave the scope $(query scope)"
sleep 0.5
import -window root "$shots/intro-content.png"
ok=
for ((k = 0; k < 20; k++)); do
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 40 penalty
  if waitfor 30 has lease.txt items; then ok=1; break; fi
  sleep 0.5  # the first pass may still be indexing
done
[ -n "$ok" ] || fail "文件内容 did not find lease.txt: $(query items)"
waitfor 30 test -n "$(query snippet lease.txt)" || fail "no excerpt for lease.txt"
query snippet lease.txt | grep -qi penalty || fail "the excerpt misses the word: $(query snippet lease.txt)"
has other.txt items && fail "other.txt does not hold the word"
sleep 0.3
import -window root "$shots/results-content.png"
stop
echo "search e2e: all checks passed; screenshots in $shots"
