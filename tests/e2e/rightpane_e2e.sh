#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The right pane for real, on a first start (fresh home, no defaults given)
# under a private Xvfb and session bus with no window manager:
#  - with nothing selected it invites a selection; one item shows its next
#    steps, and in 简介 its information, where the red circle writes
#    "user.xdg.tags" on disk;
#    Ctrl+A shows the summary of all;
#  - dragging its left edge 300 px to the left stores a "rightPaneWidth"
#    wider than before and at most 560;
#  - Ctrl+Alt+0 hides it and shows it again, and the width stays.
# Screenshots go to the second argument.
set -euo pipefail
bin=$1
shots=$2
tools="xdotool import jq getfattr gdbus"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
here=$(cd "$(dirname "$0")" && pwd)
user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder/sub"
echo alpha >"$folder/a.txt"
echo beta >"$folder/b.txt"
printf '%s' '{}' >"$folder/c.json"
dump="$tmp/dump.json"
defaults="$XDG_CONFIG_HOME/Brindlex/defaults.json"
shown() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && grep -q "c.json" "$dump"; }
default_is() { [ "$(jq -r ".$1" "$defaults" 2>/dev/null)" = "$2" ]; }
width() { jq -r '.rightPaneWidth // 340' "$defaults" 2>/dev/null || echo 340; }

accessibility_on
# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
"$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
window_shown shown
sleep 1.2
import -window root "$shots/rightpane-1-nothing-selected.png"

# A click on a.txt's kind (the second row, under the header) selects it alone.
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --sync $((X + 560)) $((Y + 148)) click 1
waitfor 50 grep -q "\"selection\":\[\"$folder/a.txt\"\]" "$dump" || fail "a click did not select a.txt"
sleep 1.2
import -window root "$shots/rightpane-2-one-item.png"
# The pane opens in its actions mode; 简介 is the header's second button.
xdotool mousemove --sync $((X + 849)) $((Y + 36)) click 1
waitfor 30 default_is rightPaneMode info || fail "the 简介 button did not switch the pane to its information"
sleep 0.6
import -window root "$shots/rightpane-2a-info.png"
# In 简介 the red circle (below 常规 and 打开方式) tags the file on disk. The
# sections above it load one after another, so the circle is clicked once its
# place (read over AT-SPI, under its Chinese or English name) holds still.
tags() { getfattr --only-values -n user.xdg.tags "$folder/a.txt" 2>/dev/null || true; }
red_at() { /usr/bin/python3 "$here/atspibutton.py" Brindlex 红 2 || /usr/bin/python3 "$here/atspibutton.py" Brindlex Red 2; }
at=""
for _ in $(seq 1 20); do
  first=$(red_at || true)
  sleep 0.5
  again=$(red_at || true)
  if [ -n "$first" ] && [ "$first" = "$again" ]; then at=$again; break; fi
done
[ -n "$at" ] || fail "the red tag circle did not show, or never held still"
xdotool mousemove --sync $at click 1
waitfor 50 test "$(tags)" = Red || fail "the red tag click wrote \"$(tags)\", not Red"
sleep 0.3
import -window root "$shots/rightpane-2b-tagged.png"
xdotool key --clearmodifiers ctrl+a
waitfor 50 grep -q "\"selection\":\[\"[^]]*,[^]]*,[^]]*,[^]]*\]" "$dump" || fail "Ctrl+A did not select all four"
sleep 0.4
import -window root "$shots/rightpane-3-summary.png"

# The pane's left edge: the window's right edge less the pane and the separator.
before=$(width)
edge=$((WIDTH - ${before%.*} - 1))
xdotool mousemove --sync $((X + edge)) $((Y + HEIGHT / 2))
sleep 0.2
xdotool mousedown 1
for dx in 30 60 100 150 200 250 300; do
  xdotool mousemove $((X + edge - dx)) $((Y + HEIGHT / 2))
  sleep 0.05
done
xdotool mouseup 1
waitfor 30 test "$(width)" != "$before" || fail "the drag stored no new width (still $before)"
after=$(width)
[ "${after%.*}" -gt "${before%.*}" ] && [ "${after%.*}" -le 560 ] || fail "the drag stored $after, not within $before..560"
sleep 0.3
import -window root "$shots/rightpane-4-dragged.png"

xdotool key --clearmodifiers ctrl+alt+0
waitfor 30 default_is rightPaneHidden true || fail "Ctrl+Alt+0 did not hide the pane"
sleep 0.3
import -window root "$shots/rightpane-5-hidden.png"
xdotool key --clearmodifiers ctrl+alt+0
waitfor 30 default_is rightPaneHidden false || fail "Ctrl+Alt+0 did not show the pane again"
[ "$(width)" = "$after" ] || fail "hiding and showing changed the width from $after to $(width)"
sleep 0.3
import -window root "$shots/rightpane-6-shown-again.png"
echo "right pane: width $before -> $after, kept across hide and show"
