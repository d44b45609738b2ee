#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's keys and frame for real, under a private Xvfb and session bus
# with no window manager, in a fresh HOME:
#  - End and Home select the last and the first rows of the table, Return
#    opens the selected folder (F2 renames: Return's Linux habit);
#  - the window's size survives a restart;
#  - screenshots of the table's columns at two widths, for a look.
# Screenshots go to the folder given as the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import python3"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder/a first folder/inside" "$folder/m middle folder" "$folder/z last folder"
printf 'plain text\n' >"$folder/notes.txt"
printf '%%PDF-1.4\n' >"$folder/a report with a rather long name for the column.pdf"
ln -s nowhere "$folder/dangling link"
dump="$tmp/dump.json"

# Reads the dump: "folder" (the active pane's folder) or "selection" (its
# selected names, sorted, one line).
query() {
  python3 - "$dump" "$@" <<'PY'
import json, sys
w = json.load(open(sys.argv[1]))["windows"][0]
what = sys.argv[2]
if what == "folder": print(w["active"]["folder"])
elif what == "selection": print(",".join(sorted(p.rsplit("/", 1)[-1] for p in w["active"]["selection"])))
elif what == "items": print(",".join(w["active"]["items"]))
PY
}
is() { [ "$(query "$2" 2>/dev/null)" = "$1" ]; }

# Started as a new user starts it (a fresh HOME, no onboarding flag); the
# model download is marked tried, since this machine has no network.
start() {
  # The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
  # user who has been through it.
  LANGUAGE=en "$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -BrindlexStateDump "$dump" "$folder" &
  app=$!
  pids+=($app)
  waitfor 100 is "$folder" folder || fail "the window did not show the folder"
  waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
  wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
  xdotool windowfocus --sync "$wid"
  sleep 0.5
}
stop() {
  kill -TERM "$app"
  for ((i = 0; i < 50; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "still running 5 s after SIGTERM"
  wait "$app" 2>/dev/null || true
}

start
# The order of the rows as the table shows them.
waitfor 50 test -n "$(query items)" || fail "the pane lists nothing"
rows=$(query items)
first_row=${rows%%,*}
last_row=${rows##*,}
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT
# A click on the table's empty area below the rows gives it the focus.
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 120)) click 1
sleep 0.3
import -window root "$shots/first-start.png"
xdotool key --clearmodifiers End
waitfor 30 is "$last_row" selection || fail "End selected \"$(query selection)\", not the last row $last_row"
xdotool key --clearmodifiers Home
waitfor 30 is "$first_row" selection || fail "Home selected \"$(query selection)\", not the first row $first_row"
[ "$first_row" = "a first folder" ] || fail "the first row is $first_row"
import -window root "$shots/columns-default.png"
xdotool key --clearmodifiers Return
waitfor 50 is "$folder/a first folder" folder || fail "Return did not open the selected folder: $(query folder)"
echo "keys ok"
xdotool key --clearmodifiers BackSpace
waitfor 50 is "$folder" folder || fail "Backspace did not go back"

# The size survives a restart (the screen is 1280x800).
xdotool windowsize --sync "$wid" 1240 770
sleep 1
import -window root "$shots/columns-wide.png"
stop
start
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 1240 ] && [ "$HEIGHT" = 770 ] || fail "the window came back as ${WIDTH}x$HEIGHT, not 1240x770"
echo "frame ok"
stop
echo "keys e2e: all checks passed; screenshots in $shots"
