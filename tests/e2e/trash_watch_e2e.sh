#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Trash view as other programs change the trashes, for real, under a
# private Xvfb and session bus with no window manager, beside gio and
# trash-cli, started as a new user does:
#  - items that gio and trash-put move into the home trash while the view is
#    open appear without a reload;
#  - a second file system (an ext4 image mounted in a mount namespace of our
#    own, so nobody else sees it) mounted while the view is open: what gio and
#    trash-put trash there ($topdir/.Trash-$uid, made by them) appears without
#    a reload, goes when the volume is unmounted and comes back with it;
#  - clicking Original Location sorts by where the items came from, Date
#    Deleted by the deletion date;
#  - the path bar shows the Trash once (screenshot).
# Screenshots go to the second argument.
set -euo pipefail

bin=$1
shots=$2
source "$(dirname "$0")/mountns.sh"
tools="xdotool import python3 gio trash-put"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder/a-origin" "$folder/m-origin" "$folder/z-origin"
# Names, origins and deletion dates in three different orders.
echo a >"$folder/m-origin/apple.txt"
echo z >"$folder/a-origin/zebra.txt"
echo m >"$folder/z-origin/mango.txt"

vol=""
img="$tmp/vol.img"
if loop_volume "$img" "$tmp/vol"; then
  vol="$tmp/vol"
  echo away >"$vol/away.txt"
  echo gio >"$vol/gio.txt"
  umount "$vol"  # mounted again once the view is open
fi
trap 'if [ -n "$vol" ]; then umount "$vol" 2>/dev/null || true; fi; cleanup' EXIT

# The active pane's names in the order shown, from the dump.
items() {
  python3 - "$1" <<'PY'
import json, sys
try:
    w = json.load(open(sys.argv[1]))["windows"][-1]
    print(" ".join(w["active"]["items"]))
except Exception:
    pass
PY
}
# The names, sorted, from the dump: what the view lists, whatever its order.
listed() { items "$1" | tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'; }
shows() { [ "$(listed "$2")" = "$1" ]; }
shows_in_order() { [ "$(items "$2")" = "$1" ]; }
shot() { sleep 0.5; import -window root "$shots/$1.png"; }

# Two items in the home trash before the start, the older by trash-cli.
trash-put "$folder/m-origin/apple.txt" || fail "trash-put could not trash apple.txt"
sleep 1.1  # deletion dates have whole seconds
gio trash "$folder/a-origin/zebra.txt" || fail "gio could not trash zebra.txt"
# The trashes of other volumes (system ones, /dev/shm...) are the view's too.
others=$(python3 - "$(id -u)" <<'PY'
import os, sys
uid = sys.argv[1]
seen = set()
for line in open("/proc/self/mounts"):
    top = line.split()[1].replace("\\040", " ")
    for root in (os.path.join(top, ".Trash", uid), os.path.join(top, ".Trash-" + uid)):
        files = os.path.join(root, "files")
        if os.path.isdir(files) and not os.path.islink(root) and root not in seen:
            seen.add(root)
            for n in os.listdir(files):
                if not n.startswith("."): print(n)
PY
)
with() { printf '%s\n' "$@" $others | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'; }

dump="$tmp/trash.json"
# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
"$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -rightPaneHidden YES -BrindlexStateDump "$dump" "$XDG_DATA_HOME/Trash/files" &
pids+=($!)
waitfor 100 shows "$(with apple.txt zebra.txt)" "$dump" || fail "the Trash view lists '$(items "$dump")'"
waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
win=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
shot watch-1-start

# --- The home trash changed by the peers while the view is open ---
sleep 1.1
gio trash "$folder/z-origin/mango.txt" || fail "gio could not trash mango.txt"
waitfor 50 shows "$(with apple.txt mango.txt zebra.txt)" "$dump" || fail "gio's trashing did not appear: '$(items "$dump")'"
echo "home trash watched"

# --- A second volume mounted while the view is open ---
if [ -n "$vol" ]; then
  mount -o loop "$img" "$vol" || fail "could not mount the volume again"
  trash-put "$vol/away.txt" || fail "trash-put could not trash on the second volume"
  gio trash "$vol/gio.txt" || fail "gio could not trash on the second volume"
  [ -d "$vol/.Trash-$(id -u)/files" ] || fail "the peers did not use \$topdir/.Trash-\$uid"
  all="$(with apple.txt away.txt gio.txt mango.txt zebra.txt)"
  waitfor 60 shows "$all" "$dump" || fail "the second volume's items did not appear: '$(items "$dump")'"
  shot watch-2-second-volume
  umount "$vol" || fail "could not unmount the volume"
  waitfor 60 shows "$(with apple.txt mango.txt zebra.txt)" "$dump" || fail "the unmounted volume's items stay: '$(items "$dump")'"
  mount -o loop "$img" "$vol" || fail "could not mount the volume again"
  waitfor 60 shows "$all" "$dump" || fail "the volume's items did not come back: '$(items "$dump")'"
  umount "$vol" || fail "could not unmount the volume"
  waitfor 60 shows "$(with apple.txt mango.txt zebra.txt)" "$dump" || fail "the unmounted volume's items stay: '$(items "$dump")'"
  echo "second volume watched, mounted and unmounted"
fi

# --- Sorting by the Trash's columns (their headers' places in a new user's window) ---
eval "$(xdotool getwindowgeometry --shell "$win")"  # X Y WIDTH HEIGHT
header_y=${BX_HEADER_Y:-107}
click_header() {
  xdotool mousemove --sync $((X + $1)) $((Y + header_y)) click 1
  sleep 0.5
}
shot watch-3-before-sorting
if [ -z "$others" ]; then
  click_header "${BX_LOCATION_X:-540}"
  waitfor 30 shows_in_order "zebra.txt apple.txt mango.txt" "$dump" || fail "sorted by location: '$(items "$dump")'"
  shot watch-4-by-location
  click_header "${BX_DELETED_X:-1030}"
  waitfor 30 shows_in_order "mango.txt zebra.txt apple.txt" "$dump" || fail "sorted by deletion date: '$(items "$dump")'"
  shot watch-5-by-date-deleted
  echo "sorted by location and by deletion date"
else
  echo "sorting not checked: other volumes' trashes hold $others"
fi
echo "trash watch e2e: all checks passed; screenshots in $shots"
