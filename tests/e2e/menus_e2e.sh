#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The menu bar of the real program under a private Xvfb: each top-level menu
# is opened by a mouse click on its title and the screen is saved, one
# picture per menu, in the folder given as the second argument. The titles
# are found on screen: the menu bar row is read back and split where the ink
# of one title ends and the next begins.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import python3"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots" "$tmp/home" "$tmp/run" "$tmp/base" "$tmp/files"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run" BRINDLEX_HOME="$tmp/base"
touch "$tmp/files/a.txt" "$tmp/files/b.txt"

LANGUAGE=zh_CN "$bin/brindlex" -onboardingCompleted YES -autoModelTried YES "$tmp/files" &
pids+=($!)
waitfor 100 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
xdotool windowfocus --sync "$wid"
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT

# The menu bar row: 24 pixels at the top of the window.
import -window root -crop "${WIDTH}x24+${X}+${Y}" -depth 8 "$tmp/bar.pgm"
centres=$(python3 - "$tmp/bar.pgm" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
# binary PGM: P5 <w> <h> <max>\n<bytes>
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
pixels = parts[4]
background = max(set(pixels), key=pixels.count)
ink = [any(abs(pixels[y * w + x] - background) > 60 for y in range(h)) for x in range(w)]
runs, start, gap = [], None, 0
for x, on in enumerate(ink + [False] * 12):
    if on:
        if start is None: start = x
        gap, end = 0, x
    elif start is not None:
        gap += 1
        if gap > 10:
            runs.append((start + end) // 2); start = None
print(" ".join(str(c) for c in runs))
EOF
)
read -r -a centres_arr <<<"$centres"
[ "${#centres_arr[@]}" -eq 7 ] || fail "found ${#centres_arr[@]} menu titles on screen, not 7 ($centres)"
names=(app file edit view go organize search)
for i in 0 1 2 3 4 5 6; do
  cx=$(( X + centres_arr[i] ))
  cy=$(( Y + 12 ))
  xdotool mousemove --sync "$cx" "$cy" click 1
  sleep 0.6
  import -window root "$shots/menu-$((i + 1))-${names[$i]}.png"
  xdotool key Escape
  sleep 0.3
done
echo "menus: ${#centres_arr[@]} titles at $centres"
