#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program as a screen reader meets it: a private Xvfb and session
# bus with the accessibility bus of at-spi2-core, read through pyatspi
# (tests/e2e/accessibletree.py): every visible button, check box and field
# has a name; the sidebar rows are focusable buttons, and pressing one
# through AT-SPI opens it (seen in the state dump).
set -euo pipefail

bin=$1
shots=$2
tools="gdbus jq import"
source "$(dirname "$0")/xsession.sh"
if ! /usr/bin/python3 -c "import pyatspi" 2>/dev/null; then echo "skipped: python3-pyatspi is not installed"; exit 77; fi
mkdir -p "$shots"

user_env "$tmp/u1"
folder="$tmp/files"
mkdir -p "$folder/sub"
touch "$folder/a.txt"
dump="$tmp/dump.json"
# The accessibility bus, on and enabled before the program starts.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress >/dev/null ||
  fail "no accessibility bus"
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled "<true>" >/dev/null

"$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -BrindlexStateDump "$dump" "$folder" &
apppid=$!
pids+=($apppid)
shown() { jq -e --arg f "$folder" '.windows[0].active | .folder == $f and .phase == "loaded"' "$dump" >/dev/null 2>&1; }
waitfor 100 shown || fail "the window did not show the folder"
import -window root "$shots/01-window.png"

/usr/bin/python3 "$(dirname "$0")/accessibletree.py" Brindlex Sidebar --press "$(basename "$folder")" ||
  fail "the accessible tree is not usable"
moved() { jq -e --arg f "$folder" '.windows[0].active | .folder != $f' "$dump" >/dev/null 2>&1; }
waitfor 50 moved || fail "pressing a sidebar row through AT-SPI opened nothing"
import -window root "$shots/02-pressed.png"
kill -TERM "$apppid"
wait "$apppid" || fail "SIGTERM did not end with status 0"
echo "e2e: all checks passed; screenshots in $shots"
