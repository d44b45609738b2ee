#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A first start for real: a fresh home, no defaults given, under a private
# Xvfb and session bus with no window manager. The window takes keys at
# once: Delete moves the selected file to the Trash and Ctrl+Shift+N makes
# a folder, both seen on disk, and no dialog window is mapped.
# Screenshots go to the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder"
echo a >"$folder/a.txt"
dump="$tmp/dump.json"
shown() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && grep -q "a.txt" "$dump"; }
selected() { grep -q "\"selection\":\[\"$folder/a.txt\"\]" "$dump" 2>/dev/null; }

"$bin/brindlex" -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
window_shown shown
# The first-run check runs a moment after the window is shown.
sleep 1.2
import -window root "$shots/firstrun-1-started.png"
windows=$(xdotool search --onlyvisible --name "." 2>/dev/null | wc -l)
[ "$windows" -eq 1 ] || fail "a first start maps $windows windows, not only the main window"

xdotool key --clearmodifiers ctrl+a
waitfor 50 selected || fail "Ctrl+A did not select a.txt on a first start"
xdotool key --clearmodifiers Delete
waitfor 50 test -e "$XDG_DATA_HOME/Trash/files/a.txt" || fail "Delete did not move a.txt to the Trash"
[ ! -e "$folder/a.txt" ] || fail "a.txt is still in its folder"

xdotool key --clearmodifiers ctrl+shift+n
made() { [ -n "$(find "$folder" -mindepth 1 -maxdepth 1 -type d)" ]; }
waitfor 50 made || fail "Ctrl+Shift+N made no folder on a first start"
sleep 0.3
import -window root "$shots/firstrun-2-keys.png"
xdotool key --clearmodifiers Escape
echo "first start: keys taken at once"
