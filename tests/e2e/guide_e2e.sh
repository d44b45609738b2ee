#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The permission guide's panel for real: a test host opens it for
# accessibility, which is never granted here. The panel takes the corner of
# the screen (there is no settings window to sit beside); its icon dragged
# onto a window that takes files drops the installed desktop entry and the
# status says so; dragged onto nothing, the status says the list missed it;
# "这次先不用" closes the panel and runs the skipped handler. Screenshots
# go to the second argument.
#   guide_e2e.sh <bx-guide-host> <shots>
set -euo pipefail

host=$1
shots=$2
tools="xdotool import"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
user_env "$tmp/u"
export LANGUAGE=zh_CN LANG=C.UTF-8

"$host" >"$tmp/host.out" 2>"$tmp/host.err" &
pids+=($!)
waitfor 100 grep -q shown "$tmp/host.out" || fail "the host did not open the guide: $(cat "$tmp/host.err")"
waitfor 50 xdotool search --onlyvisible --name "^把 Brindlex 加进「辅助功能」$" >/dev/null || fail "no guide panel"
gid=$(xdotool search --onlyvisible --name "^把 Brindlex 加进「辅助功能」$" | head -1)
sleep 0.5
geometry=$(xdotool getwindowgeometry "$gid")
pos=$(sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p' <<<"$geometry")
read -r gx gy <<<"$pos"
size=$(sed -n 's/.*Geometry: //p' <<<"$geometry")
[ "$size" = "360x280" ] || fail "the panel is $size"
# The bottom-right corner of the 1280x800 screen, 16 in.
[ "$gx" = 904 ] && [ "$gy" = 504 ] || fail "the panel is at $gx,$gy, not in the corner"
import -window root "$shots/1-guide-waiting.png"

drag_to() {
  xdotool mousemove $((gx + 66)) $((gy + 83))
  sleep 0.2
  xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((gx + 66 + ($1 - gx - 66) * step / 8)) $((gy + 83 + ($2 - gy - 83) * step / 8))
    sleep 0.1
  done
  sleep 0.3
  xdotool mouseup 1
  sleep 0.6
}

drag_to 250 250
waitfor 30 grep -q "dropped file://.*/share/applications/brindlex.desktop" "$tmp/host.out" \
  || fail "the drop window got: $(grep dropped "$tmp/host.out" || true)"
import -window root "$shots/2-guide-dropped.png"

drag_to 620 300
import -window root "$shots/3-guide-drop-missed.png"
[ "$(grep -c dropped "$tmp/host.out")" = 1 ] || fail "the second drag landed somewhere"

# "这次先不用".
xdotool mousemove $((gx + 180)) $((gy + 253)) click 1
waitfor 30 grep -q skipped "$tmp/host.out" || fail "这次先不用 ran no skipped handler"
waitfor 30 bash -c "! xdotool search --onlyvisible --name '^把 Brindlex 加进「辅助功能」$' >/dev/null" || fail "the panel stayed"
import -window root "$shots/4-guide-skipped.png"
grep -q granted "$tmp/host.out" && fail "a skipped guide ran its granted handler"
echo "guide: panel in the corner, dropped, missed, skipped"
