#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The action pane for real, on a first start (fresh home, no defaults given)
# under a private Xvfb and session bus with no window manager: a selected
# invoice, which the recogniser reads without a model, shows its card with
# the proposed name; "应用此命名" renames the file on disk and records the
# rename in undo-journal.jsonl, and Ctrl+Z puts the old name back.
# Screenshots go to the second argument.
set -euo pipefail
bin=$1
shots=$2
tools="xdotool import jq"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder"
# An invoice the recogniser reads without a model.
cp "$(dirname "$0")/invoice.txt" "$folder/dzfp.txt"
dump="$tmp/dump.json"
journal="$BRINDLEX_HOME/undo-journal.jsonl"
shown() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && grep -q "dzfp.txt" "$dump"; }
renamed() { [ ! -e "$folder/dzfp.txt" ] && ls "$folder" | grep -q "上海云帆贸易有限公司"; }

# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
"$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
window_shown shown
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The file is the first row, under the header.
xdotool mousemove --sync $((X + 560)) $((Y + 126)) click 1
waitfor 50 grep -q "\"selection\":\[\"$folder/dzfp.txt\"\]" "$dump" || fail "a click did not select dzfp.txt"
sleep 2
import -window root "$shots/actionpane-1-card.png"
# "应用此命名" sits under the proposed name, in the card's lower half.
xdotool mousemove --sync $((X + 922)) $((Y + 602)) click 1
waitfor 50 renamed || fail "应用此命名 did not rename dzfp.txt (the folder holds: $(ls "$folder"))"
waitfor 30 grep -q '"rename"' "$journal" || fail "no rename in the undo journal"
sleep 0.8
import -window root "$shots/actionpane-2-renamed.png"
xdotool key --clearmodifiers ctrl+z
waitfor 50 test -e "$folder/dzfp.txt" || fail "Ctrl+Z did not put dzfp.txt back (the folder holds: $(ls "$folder"))"
[ "$(ls "$folder" | wc -l)" = 1 ] || fail "after Ctrl+Z the folder holds $(ls "$folder")"
sleep 0.8
import -window root "$shots/actionpane-3-undone.png"
