#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The icon grid of the main window for real, under a private Xvfb and
# session bus with no window manager:
#  - Ctrl+2 shows icons; the tiles are found on screen (what changes when
#    everything is selected);
#  - a click, a Ctrl-click, a Shift-click and a rubber band give the
#    selections the state dump shows; Ctrl+1 and Ctrl+2 keep the selection;
#  - two files dragged onto a folder tile are moved without a key (one
#    volume) and copied with Ctrl held, as seen on disk; Ctrl+Z puts the
#    tree back each time;
#  - F2, a new name and Return rename the file on disk.
# Screenshots (grid, band, drag outline, result) go to the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import python3"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder/box"
for n in a b c d e; do echo "$n" >"$folder/$n.txt"; done
dump="$tmp/dump.json"

# Reads the dump: "mode", "items" (the shown names, one a line) or
# "selection" (the selected names, sorted, on one line).
query() {
  python3 - "$dump" "$1" <<'PY'
import json, os, sys
w = json.load(open(sys.argv[1]))["windows"][0]
pane = w["active"]
if sys.argv[2] == "mode": print(w["viewMode"])
elif sys.argv[2] == "items": print("\n".join(pane["items"]))
elif sys.argv[2] == "selection": print(" ".join(sorted(os.path.basename(p) for p in pane["selection"])))
PY
}
is() { [ "$(query "$2" 2>/dev/null)" = "$1" ]; }
selected() { waitfor 30 is "$1" selection || fail "$2: the selection is '$(query selection)', not '$1'"; }
# The tree under the folder, one entry a line with its content.
tree() { (cd "$folder" && find . -mindepth 1 -printf '%p %s\n' | sort); }
original=$(tree)
restored() { [ "$(tree)" = "$original" ]; }
has() { for f in "$@"; do [ -e "$folder/$f" ] || return 1; done; }
hasnt() { for f in "$@"; do [ ! -e "$folder/$f" ] || return 1; done; }

"$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -rightPaneHidden YES -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
shown() { [ "$(query items 2>/dev/null | wc -l)" -eq 6 ]; }
window_shown shown
sleep 0.3

xdotool key --clearmodifiers ctrl+2
waitfor 50 is icon mode || fail "Ctrl+2 did not show icons"
mapfile -t items < <(query items)
[ "${#items[@]}" -eq 6 ] || fail "the grid shows ${#items[@]} items, not 6"
sleep 0.5
import -window root -depth 8 "$tmp/plain.ppm"
import -window root "$shots/grid-1-icons.png"

# Every tile lights up when all is selected: the changed columns and rows
# of the screen give the tiles' centres, in reading order.
xdotool key --clearmodifiers ctrl+a
selected "$(printf '%s\n' "${items[@]}" | sort | xargs)" "Ctrl+A"
sleep 0.4
import -window root -depth 8 "$tmp/all.ppm"
centres=$(python3 - "$tmp/plain.ppm" "$tmp/all.ppm" <<'PY'
import sys
def read(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), parts[4]
w, h, a = read(sys.argv[1])
_, _, b = read(sys.argv[2])
xs, ys = [False] * w, [False] * h
for y in range(h):
    row = y * w * 3
    if a[row:row + w * 3] == b[row:row + w * 3]: continue
    for x in range(w):
        i = row + 3 * x
        if a[i:i + 3] != b[i:i + 3]:
            xs[x] = True; ys[y] = True
def runs(flags, gap):
    out, start, end, miss = [], None, None, 0
    for i, on in enumerate(flags + [False] * (gap + 1)):
        if on:
            if start is None: start = i
            end, miss = i, 0
        elif start is not None:
            miss += 1
            if miss > gap: out.append((start, end)); start = None
    return out
cols = [c for c in runs(xs, 4) if c[1] - c[0] > 30]
rows = [r for r in runs(ys, 10) if r[1] - r[0] > 30]
# Neighbouring highlights may touch: the tiles of a row stand one pitch
# apart (the default icon size's), from the first highlight's centre to the
# last one's right edge.
pitch = 84 + 44
if cols and rows:
    first = (cols[0][0] + cols[0][1]) // 2
    for r in rows:
        x = first
        while x < cols[-1][1]:
            print(x, (r[0] + r[1]) // 2); x += pitch
PY
)
mapfile -t tiles <<<"$centres"
[ "${#tiles[@]}" -ge 6 ] || fail "found ${#tiles[@]} tiles on screen, not 6 ($centres)"
# at NAME: the screen point of that item's tile
at() {
  local i
  for i in "${!items[@]}"; do [ "${items[$i]}" = "$1" ] && { echo "${tiles[$i]}"; return; }; done
  fail "no tile for $1"
}
click() { xdotool mousemove --sync $(at "$1") click 1; }

# Clicks, Ctrl-clicks, Shift-clicks.
click a.txt; selected "a.txt" "a click"
xdotool keydown ctrl; click d.txt; xdotool keyup ctrl; selected "a.txt d.txt" "a Ctrl-click"
xdotool keydown ctrl; click a.txt; xdotool keyup ctrl; selected "d.txt" "a second Ctrl-click"
click d.txt; xdotool keydown shift; click box; xdotool keyup shift
selected "a.txt b.txt box c.txt d.txt" "a Shift-click back to the first tile"

# A band from the empty space below the tiles up over c.txt and d.txt.
read -r cx cy <<<"$(at c.txt)"; read -r dx dy <<<"$(at d.txt)"
xdotool mousemove --sync $((cx - 10)) $((cy + 140)) mousedown 1
for s in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --sync $((cx - 10 + (dx - cx + 20) * s / 8)) $((cy + 140 - 140 * s / 8)); sleep 0.03
done
sleep 0.3
import -window root "$shots/grid-2-band.png"
xdotool mouseup 1
selected "c.txt d.txt" "a band"

# The list and the grid share the pane's selection: Ctrl+1 and Ctrl+2 keep it.
xdotool key --clearmodifiers ctrl+1
waitfor 50 is list mode || fail "Ctrl+1 did not show the list"
selected "c.txt d.txt" "Ctrl+1"
xdotool key --clearmodifiers ctrl+2
waitfor 50 is icon mode || fail "Ctrl+2 did not show icons again"
selected "c.txt d.txt" "Ctrl+1 then Ctrl+2"
sleep 0.3

# drag KEY: a.txt and b.txt dragged onto the folder tile, KEY held (or none).
drag() {
  # The tiles stand where they were only once the listing is whole again.
  waitfor 100 shown || fail "the window does not list the six items before the drag"
  sleep 0.3
  click a.txt; xdotool keydown ctrl; click b.txt; xdotool keyup ctrl
  selected "a.txt b.txt" "the drag's selection"
  read -r ax ay <<<"$(at a.txt)"; read -r bx by <<<"$(at box)"
  [ "$1" = none ] || xdotool keydown "$1"
  xdotool mousemove --sync "$ax" "$ay" mousedown 1
  for s in $(seq 1 12); do
    xdotool mousemove $((ax + (bx - ax) * s / 12)) $((ay + (by - ay) * s / 12 + (s % 2))); sleep 0.05
  done
  sleep 0.4
  import -window root "$shots/grid-3-drag-$1.png"
  xdotool mouseup 1
  [ "$1" = none ] || xdotool keyup "$1"
}
drag none
waitfor 50 has box/a.txt box/b.txt || fail "the drag did not move a.txt and b.txt into box"
hasnt a.txt b.txt || fail "the plain drag left a.txt or b.txt behind (a copy, not a move)"
sleep 0.3
import -window root "$shots/grid-4-moved.png"
xdotool key --clearmodifiers ctrl+z
waitfor 50 restored || fail "Ctrl+Z did not put the moved files back: $(tree)"

drag ctrl
waitfor 50 has box/a.txt box/b.txt a.txt b.txt || fail "the Ctrl drag did not copy a.txt and b.txt into box: $(tree)"
sleep 0.3
import -window root "$shots/grid-5-copied.png"
xdotool key --clearmodifiers ctrl+z
waitfor 50 restored || fail "Ctrl+Z did not take the copies away: $(tree)"

# F2, a new name, Return.
click e.txt
sleep 0.2
xdotool key --clearmodifiers F2
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "renamed.txt"
sleep 0.2
import -window root "$shots/grid-6-renaming.png"
xdotool key --clearmodifiers Return
waitfor 50 has renamed.txt || fail "F2, a name and Return did not rename e.txt: $(tree)"
hasnt e.txt || fail "e.txt is still there after the rename"
[ "$(cat "$folder/renamed.txt")" = e ] || fail "the renamed file lost its content"
sleep 0.3
import -window root "$shots/grid-7-result.png"
echo "grid e2e: all checks passed; screenshots in $shots"
