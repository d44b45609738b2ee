#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Trash, cut and paste and drops into an empty folder, for real, under a
# private Xvfb and session bus with no window manager, beside gio and a
# program of KDE's kind:
#  - with a second file system (an ext4 image mounted in a mount namespace
#    of our own, so nobody else sees it), `gio trash --list` and the Trash
#    view list the same items, those of $topdir/.Trash-$uid included;
#  - Ctrl+X in one window and Ctrl+V in a second Brindlex window move the
#    file; a second Ctrl+V finds nothing and reports no failure;
#  - files offered with KDE's cut marker alone (no GNOME one) are moved by
#    a paste;
#  - a file dragged from one pane into the other pane, which shows an empty
#    folder, is moved there.
# Screenshots (the Trash view, the dimmed cut, the drop) go to the second
# argument.
set -euo pipefail

bin=$1
shots=$2
# A mount namespace of our own for the second volume; without one the Trash
# is checked on the home volume alone.
source "$(dirname "$0")/mountns.sh"
tools="xdotool import python3 gio"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder/src" "$folder/dst" "$folder/kde" "$folder/left" "$folder/void"
echo moved >"$folder/src/cut.txt"
echo kde >"$folder/kde/kde.txt"
echo drag >"$folder/left/drag.txt"

vol=""
if loop_volume "$tmp/vol.img" "$tmp/vol"; then vol="$tmp/vol"; fi
trap '[ -n "$vol" ] && umount "$vol" 2>/dev/null; cleanup' EXIT

# Reads a dump: "items" (the active pane's names, sorted), "folder N",
# "status", "windows" (their count), "slots", of the window $win (0 first,
# -1 the newest).
win=-1
query() {
  python3 - "$1" "$win" "${@:2}" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))["windows"]
w = d[int(sys.argv[2])]
what = sys.argv[3:]
if what[0] == "items": print("\n".join(sorted(w["active"]["items"])))
elif what[0] == "folder": print(w["slots"][int(what[1])]["tabs"][0]["folder"])
elif what[0] == "status": print(w["status"])
elif what[0] == "windows": print(len(d))
elif what[0] == "slots": print(len(w["slots"]))
PY
}
is() { [ "$(query "$2" "${@:3}" 2>/dev/null)" = "$1" ]; }
shot() { sleep 0.5; import -window root "$shots/$1.png"; }
start() {  # dump folder
  # The first-run sheet has its own test (firstrun_e2e.sh): this one starts as
  # a user who has been through it, and who has seen AI naming work, so an
  # empty folder is the quiet view that puts dropped files into it (a new
  # user's empty state reads them where they lie instead:
  # e2e.EmptyStateRealProgram).
  "$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -rightPaneHidden YES -sampleDemoRan YES -BrindlexStateDump "$1" "$2" &
  pids+=($!)
}
windows() { xdotool search --onlyvisible --name "Brindlex" 2>/dev/null | sort; }

# --- The Trash on two file systems, beside gio ---
echo doc >"$folder/doc.txt"
gio trash "$folder/doc.txt" || fail "gio could not trash doc.txt"
if [ -n "$vol" ]; then
  echo away >"$vol/away.txt"
  gio trash "$vol/away.txt" || fail "gio could not trash on the second volume"
  [ -d "$vol/.Trash-$(id -u)/files" ] || fail "gio did not use \$topdir/.Trash-\$uid"
fi
# The session bus was started before this user's HOME was set: gvfs's trash
# daemon runs on a bus of its own that knows it.
from_gio=$(dbus-run-session -- gio trash --list 2>/dev/null | awk -F'\t' '{ n = split($2, p, "/"); print p[n] }' | sort)
[ -n "$vol" ] && { [ "$(echo "$from_gio" | wc -l)" = 2 ] || fail "gio lists: $from_gio"; }
# gio passes over the trashes of system volumes (/dev/shm, /run...); the view,
# like emptying, takes every trash of the user, so theirs are expected too.
others=$(python3 - "$(id -u)" "$vol" <<'PY'
import os, sys
uid, ours = sys.argv[1], sys.argv[2]
seen = set()
for line in open("/proc/self/mounts"):
    top = line.split()[1].replace("\\040", " ")
    if top == ours: continue
    for root in (os.path.join(top, ".Trash", uid), os.path.join(top, ".Trash-" + uid)):
        files = os.path.join(root, "files")
        if os.path.isdir(files) and not os.path.islink(root) and root not in seen:
            seen.add(root)
            for n in os.listdir(files):
                if not n.startswith("."): print(n)
PY
)
expected=$(printf '%s\n%s\n' "$from_gio" "$others" | sed '/^$/d' | sort)
trash_dump="$tmp/trash.json"
start "$trash_dump" "$XDG_DATA_HOME/Trash/files"
waitfor 100 is "$expected" "$trash_dump" items || fail "the Trash view lists '$(query "$trash_dump" items)', gio '$from_gio', other volumes '$others'"
waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
shot trash-1-view
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
echo "trash ok (gio and the view: $(echo $from_gio))"

# --- Cut in one window, paste in a second one ---
dump1="$tmp/one.json"
start "$dump1" "$folder/src"
waitfor 100 is "cut.txt" "$dump1" items || fail "the first window did not list src"
waitfor 50 test -n "$(windows)" || fail "no window on the X server"
first=$(windows | head -1)
xdotool windowfocus --sync "$first"
sleep 0.5
xdotool key --clearmodifiers ctrl+a
sleep 0.3
xdotool key --clearmodifiers ctrl+x
sleep 0.3
shot clip-1-cut-dimmed
# A second window (Ctrl+N) that enters dst through its address field.
xdotool key --clearmodifiers ctrl+n
second_up() { [ "$(windows | wc -l)" -ge 2 ]; }
waitfor 100 second_up || fail "Ctrl+N opened no second window"
second=$(comm -13 <(echo "$first") <(windows) | head -1)
waitfor 50 is 2 "$dump1" windows || fail "the dump does not hold two windows"
xdotool windowfocus --sync "$second"
sleep 0.5
xdotool key --clearmodifiers ctrl+l
sleep 0.3
xdotool type --delay 20 "$folder/dst"
xdotool key --clearmodifiers Return
other="$dump1"
waitfor 50 is "$folder/dst" "$dump1" folder 0 || fail "the second window does not show dst"
sleep 0.3
xdotool key --clearmodifiers ctrl+v
waitfor 100 test -e "$folder/dst/cut.txt" || fail "the paste in the second window did not bring cut.txt"
waitfor 50 test ! -e "$folder/src/cut.txt" || fail "the paste in the second window copied instead of moving"
shot clip-2-moved
xdotool key --clearmodifiers ctrl+v
sleep 1.5
[ "$(ls "$folder/dst")" = "cut.txt" ] || fail "the second paste changed dst: $(ls "$folder/dst")"
case "$(query "$other" status)" in *失败* | *failed*) fail "the second paste reports: $(query "$other" status)" ;; esac
echo "cut and paste between windows ok"

# --- A KDE program's cut (its marker alone) ---
probe="$bin/windowactions_clipboard_probe"
[ -x "$probe" ] || fail "no clipboard probe at $probe"
: >"$tmp/probe.out"
"$probe" --kde-cut "$folder/kde/kde.txt" >"$tmp/probe.out" &
pids+=($!)
waitfor 50 grep -q serving "$tmp/probe.out" || fail "the probe did not take the clipboard"
xdotool windowfocus --sync "$second"
sleep 0.3
xdotool key --clearmodifiers ctrl+v
waitfor 100 test -e "$folder/dst/kde.txt" || fail "the paste of KDE's cut did not bring kde.txt"
waitfor 50 test ! -e "$folder/kde/kde.txt" || fail "the paste of KDE's cut copied instead of moving"
echo "KDE cut ok"

# --- A drop from the other pane into an empty folder (the first window) ---
win=0
xdotool windowraise "$first"  # the second window lies over it (no window manager)
xdotool windowfocus --sync "$first"
sleep 0.3
xdotool key --clearmodifiers ctrl+super+2
waitfor 50 is 2 "$dump1" slots || fail "no second pane"
eval "$(xdotool getwindowgeometry --shell "$first")"  # X Y WIDTH HEIGHT
# The left pane shows left/, the right one void/ (typed into its address field).
enter() {  # pane x, folder, slot
  xdotool mousemove --window "$first" "$1" $((HEIGHT / 2)) click 1
  sleep 0.3
  xdotool key --clearmodifiers ctrl+l
  sleep 0.3
  xdotool type --delay 20 "$2"
  xdotool key --clearmodifiers Return
  waitfor 50 is "$2" "$dump1" folder "$3" || fail "pane $3 did not enter $2"
}
enter $((WIDTH / 4)) "$folder/left" 0
enter $((WIDTH * 3 / 4)) "$folder/void" 1
shot drop-1-empty-folder
row_y=${BX_ROW_Y:-131}
xdotool mousemove --sync $((X + 200)) $((Y + row_y)) mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --sync $((X + 200 + step * 20)) $((Y + row_y + step * 10))
  sleep 0.05
done
for step in 1 2 3 4; do
  xdotool mousemove --sync $((X + WIDTH * 3 / 4 + step)) $((Y + HEIGHT / 2))
  sleep 0.1
done
shot drop-2-dragging
xdotool mouseup 1
waitfor 50 test -e "$folder/void/drag.txt" || fail "the drop did not bring drag.txt into the empty folder"
[ ! -e "$folder/left/drag.txt" ] || fail "the drop into the empty folder copied instead of moving"
shot drop-3-moved
echo "trash and clipboard e2e: all checks passed; screenshots in $shots"
