#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The folder pre-read for real, on a first start (fresh home) under a private
# Xvfb and session bus with no window manager, with "preReadEnabled" given
# on the command line: the folder the window opens on is read in the
# background with nothing selected (the state dump lists each file among the
# window's analyses), and a file clicked afterwards shows its card at once.
# Without the setting nothing is read until a file is selected.
# Screenshots go to the second argument.
set -euo pipefail
bin=$1
shots=$2
tools="xdotool import jq"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
folder="$tmp/files"
mkdir -p "$folder"
# An invoice the recogniser reads without a model.
cp "$(dirname "$0")/invoice.txt" "$folder/dzfp.txt"
printf '%s\n' "周会纪要" "下周继续推进。" >"$folder/notes.txt"
printf 'int main;\n' >"$folder/main.cpp"
dump="$tmp/dump.json"
shown() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && grep -q "dzfp.txt" "$dump"; }
analysed() { jq -r '.windows[0].analysed[]' "$dump" 2>/dev/null | sort | tr '\n' ' '; }

run() {
  local name=$1
  shift
  user_env "$tmp/$name"
  rm -f "$dump"
  # The first-run sheet has its own test (firstrun_e2e.sh): this one starts as
  # a user who has been through it.
  "$bin/brindlex" -onboardingCompleted YES "$@" -BrindlexStateDump "$dump" "$folder" &
  pids+=($!)
  window_shown shown
}
stop() {
  kill "${pids[-1]}"
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
}

# Off (a first start): nothing is read while nothing is selected.
run off
sleep 3
[ -z "$(analysed)" ] || fail "with the pre-read off the window read $(analysed)"
stop

run on -preReadEnabled YES
want="$folder/dzfp.txt $folder/notes.txt "
waitfor 100 test "$(analysed)" = "$want" || fail "the pre-read read [$(analysed)], not [$want]"
jq -e '.windows[0].active.selection == []' "$dump" >/dev/null || fail "something was selected"
import -window root "$shots/preread-1-read.png"
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The invoice is the first row, under the header.
xdotool mousemove --sync $((X + 560)) $((Y + 126)) click 1
waitfor 50 grep -q "\"selection\":\[\"$folder/dzfp.txt\"\]" "$dump" || fail "a click did not select dzfp.txt"
# At once: well inside the selection's pause, which an unread file waits out.
import -window root "$shots/preread-2-card.png"
stop
