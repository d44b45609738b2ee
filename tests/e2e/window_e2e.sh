#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window for real, under a private Xvfb and session bus with no
# window manager (the window is focused directly):
#  - Ctrl+Meta+2, 3, 4 and 1 switch the four pane layouts, each stored in
#    session.json, and Ctrl+Meta+T cycles them back to where it started;
#  - the mouse's Back button (X button 8) over the second pane's table moves
#    that pane back and makes it the active one.
# Screenshots of the four layouts go to the folder given as the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import python3"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

private_home
folder="$tmp/files"
mkdir -p "$folder/sub"
touch "$folder/a.txt" "$folder/b.txt" "$folder/sub/inner.txt"
dump="$tmp/dump.json"
session="$BRINDLEX_HOME/session.json"

# Reads the dump: "layout", "active" (the active slot) or "folder N" (slot N's shown folder).
query() {
  python3 - "$dump" "$@" <<'PY'
import json, sys
w = json.load(open(sys.argv[1]))["windows"][0]
what = sys.argv[2:]
if what[0] == "layout": print(w["layout"])
elif what[0] == "active": print(w["activeIndex"])
elif what[0] == "folder":
    slot = w["slots"][int(what[1])]
    print(slot["tabs"][slot["current"]]["folder"])
PY
}
is() { [ "$(query "${@:2}" 2>/dev/null)" = "$1" ]; }
stored() { grep -q "\"layout\" *: *\"$1\"" "$session" 2>/dev/null; }

# Without the right-hand column the panes span the window.
"$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -rightPaneHidden YES -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
waitfor 100 is "$folder" folder 0 || fail "the window did not show the folder"
waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
xdotool windowfocus --sync "$wid"
sleep 0.3

n=1
for step in "2 dual" "3 triPin" "4 quad" "1 single"; do
  set -- $step
  xdotool key --clearmodifiers "ctrl+super+$1"
  waitfor 50 is "$2" layout || fail "Ctrl+Meta+$1 did not switch to $2"
  waitfor 50 stored "$2" || fail "session.json does not hold the layout $2"
  sleep 0.4
  import -window root "$shots/layout-$n-$2.png"
  n=$((n + 1))
done

# The toggle goes round the four layouts and back.
for want in dual triPin quad single; do
  xdotool key --clearmodifiers ctrl+super+t
  waitfor 50 is "$want" layout || fail "Ctrl+Meta+T did not move on to $want"
done

# Two panes; the second one enters "sub" (a reveal acts on the active pane).
xdotool key --clearmodifiers ctrl+super+2
waitfor 50 is dual layout || fail "no second pane"
sleep 0.4
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --window "$wid" $((WIDTH * 3 / 4)) $((HEIGHT / 2)) click 1
waitfor 50 is 1 active || fail "a click in the second pane did not make it active"
"$bin/brindlex" --reveal "$folder/sub/inner.txt" || fail "the reveal did not exit 0"
waitfor 50 is "$folder/sub" folder 1 || fail "the second pane did not enter sub"
# Back in the first pane, then the Back button over the second pane's table.
xdotool mousemove --window "$wid" $((WIDTH / 4)) $((HEIGHT / 2)) click 1
waitfor 50 is 0 active || fail "a click in the first pane did not make it active"
xdotool mousemove --window "$wid" $((WIDTH * 3 / 4)) $((HEIGHT / 2)) click 8
waitfor 50 is "$folder" folder 1 || fail "mouse button 8 did not move the second pane back"
is 1 active || fail "mouse button 8 did not make the second pane active"
is "$folder" folder 0 || fail "mouse button 8 moved the first pane"
import -window root "$shots/back-button.png"
echo "window e2e: all checks passed; screenshots in $shots"
