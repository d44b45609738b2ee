#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The pane's empty state for real, on a first start (fresh home, no defaults
# given) under a private Xvfb and session bus with no window manager:
#  1. an empty folder shows the AI face; its sample button reads the four
#     sample documents and shows their rows; "应用（可撤销）" renames them on
#     disk and opens the sample folder; Ctrl+Z puts every name back;
#  2. a file dragged from the other pane (stepped pointer moves) onto the
#     drop zone is read where it lies and gets its row;
#  3. run as uid 65534, a folder with mode 000 shows the unreadable view.
# The positions of the views' controls come from the state dump.
# Screenshots go to the second argument.
set -euo pipefail
bin=$1
shots=$2
tools="xdotool import jq setpriv"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
user_env "$tmp/u"
files="$tmp/files"
mkdir -p "$files/empty" "$files/src"
printf '%s\n' "电子发票（增值税专用发票）" "发票号码：24312000000012345678" "开票日期：2024年05月17日" \
  "购买方 名称：北京市星河科技有限公司" "销售方 名称：上海云帆贸易有限公司" \
  "价税合计（大写）壹仟贰佰捌拾元整 （小写）¥1,280.00" >"$files/src/dzfp.txt"
dump="$tmp/dump.json"
q() { jq -r "$1" "$dump" 2>/dev/null; }
# Whether the dump's value is the one given, read anew at each call.
holds() { [ "$(q "$1")" = "$2" ]; }
names_are() { [ "$(ls "$1" | sort)" = "$2" ]; }
# The empty state of the first pane.
empty0() { q "(.windows[0].paneViews.empty[] | select(.slot == 0))$1"; }
# The centre of a control, "X Y", from its dumped rectangle.
centre() { empty0 ".$1 | if . == null then empty else \"\\(.[0] + .[2] / 2) \\(.[1] + .[3] / 2)\" end"; }
click() {
  local at
  at=$(centre "$1")
  [ -n "$at" ] || fail "no $1 on screen"
  xdotool mousemove --sync $at click 1
}
aiface() { [ "$(empty0 .face)" = ai ] && [ -n "$(centre trySample)" ]; }
rows() { [ "$(empty0 '.rows | length')" -ge "$1" ] 2>/dev/null; }
samples() { ls -d "$XDG_RUNTIME_DIR"/brindlex/temp/Brindlex* 2>/dev/null | head -1; }

# A user who closed the first-run sheet (it has its own test,
# firstrun_e2e.sh) but has not run the sample demo yet.
"$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$files/empty" &
pids+=($!)
listed() { [ "$(q '.windows[0].active.phase')" = loaded ] && [ "$(q '.windows[0].active.folder')" = "$files/empty" ]; }
window_shown listed
waitfor 50 aiface || fail "the empty folder does not show the AI face"
sleep 0.5
import -window root "$shots/empty-1-aiface.png"

# 1. The sample button, the rows, apply, Ctrl+Z.
click trySample
waitfor 200 rows 1 || fail "the samples gave no rows"
sample=$(samples)
[ -n "$sample" ] || fail "no sample folder in the private temporary folder"
before=$(ls "$sample" | sort)
[ "$(echo "$before" | wc -l)" = 4 ] || fail "the sample folder holds $before"
sleep 0.5
import -window root "$shots/empty-2-rows.png"
renamed=$(empty0 ' | [.rows[] | select(.accept)] | length')
click apply
waitfor 100 holds '.windows[0].active.folder' "$sample" || fail "apply did not open the sample folder"
waitfor 100 sh -c "ls '$sample' | sort | grep -vxF '$before' | wc -l | grep -qx '$renamed'" ||
  fail "apply did not rename $renamed files (the folder holds: $(ls "$sample"))"
after=$(ls "$sample" | sort)
sleep 0.8
import -window root "$shots/empty-3-applied.png"
xdotool key --clearmodifiers ctrl+z
waitfor 100 names_are "$sample" "$before" || fail "Ctrl+Z did not put the names back (the folder holds: $(ls "$sample"))"
sleep 0.8
import -window root "$shots/empty-4-undone.png"
echo "renamed: $after"

# 2. Back to the empty folder, a second pane on src, a drag onto the drop zone.
xdotool key --clearmodifiers alt+Left
waitfor 50 holds '.windows[0].active.folder' "$files/empty" || fail "Alt+Left did not go back"
xdotool key --clearmodifiers ctrl+super+2
waitfor 50 holds '.windows[0].layout' dual || fail "no second pane"
eval "$(xdotool getwindowgeometry --shell "$wid")"
sleep 0.5
# The second pane (the right half of the browser area) goes to src.
other=$(q '.windows[0].paneViews.empty[] | select(.slot == 1) | .dropZone | "\(.[0] + .[2] / 2) \(.[1] + .[3] + 80)"')
[ -n "$other" ] || fail "the second pane shows no empty state"
xdotool mousemove --sync $other click 1
waitfor 50 holds '.windows[0].activeIndex' 1 || fail "a click in the second pane did not make it active"
"$bin/brindlex" --reveal "$files/src/dzfp.txt" || fail "the reveal did not exit 0"
waitfor 100 holds '.windows[0].slots[1].tabs[0].folder' "$files/src" || fail "the second pane did not enter src ($(q '.windows[0].slots[1]'))"
sleep 0.8
import -window root "$shots/empty-5-dual.png"
# Drag dzfp.txt (the second pane's first row) onto the first pane's drop zone
# in small steps, as a hand would.
row_x=$(q '.windows[0].paneViews.empty[] | select(.slot == 0) | .dropZone | .[0] + .[2]')
read -r zx zy <<<"$(centre dropZone)"
sx=$((row_x + 60))
sy=$((Y + 128))
xdotool mousemove --sync $sx $sy mousedown 1
for i in $(seq 1 12); do
  xdotool mousemove --sync $((sx + (zx - sx) * i / 12)) $((sy + (zy - sy) * i / 12))
  sleep 0.05
done
sleep 0.3
import -window root "$shots/empty-6-hover.png"
xdotool mouseup 1
waitfor 200 rows 1 || fail "the dropped file gave no row"
[ "$(empty0 '.rows[0].oldName')" = dzfp.txt ] || fail "the row is not dzfp.txt's"
[ -e "$files/src/dzfp.txt" ] || fail "the dropped file was moved"
[ -z "$(ls "$files/empty")" ] || fail "something was put into the empty folder: $(ls "$files/empty")"
sleep 0.5
import -window root "$shots/empty-7-dropped.png"

# 3. As uid 65534 (root reads every folder), a folder of mode 000. That
# user cannot reach this session's bus, so it runs without one (and without
# GIO's daemons, which would mount into its runtime folder).
chmod 711 "$tmp"
nobody="$tmp/nobody"
mkdir -p "$nobody/home/.config" "$nobody/run" "$nobody/base" "$nobody/locked"
chmod 700 "$nobody/run"
chown -R 65534:65534 "$nobody"
chmod 000 "$nobody/locked"
ndump="$nobody/dump.json"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$nobody/home" XDG_CONFIG_HOME="$nobody/home/.config" XDG_DATA_HOME="$nobody/home/.local/share" \
  XDG_CACHE_HOME="$nobody/home/.cache" XDG_RUNTIME_DIR="$nobody/run" BRINDLEX_HOME="$nobody/base" \
  DBUS_SESSION_BUS_ADDRESS=disabled: GIO_USE_VFS=local GIO_USE_VOLUME_MONITOR=unix \
  "$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$ndump" "$nobody/locked" &
pids+=($!)
issue() { jq -r '.windows[0].paneViews.issues[0].title // empty' "$ndump" 2>/dev/null; }
has_issue() { [ -n "$(issue)" ]; }
waitfor 150 has_issue || fail "the unreadable folder shows no unreadable view ($(cat "$ndump" 2>/dev/null))"
echo "unreadable: $(issue)"
jq -e '.windows[0].active.phase == "failed"' "$ndump" >/dev/null || fail "the listing did not fail"
jq -e '.windows[0].paneViews.issues[0].retry != null' "$ndump" >/dev/null || fail "no 重试"
sleep 1
import -window root "$shots/empty-8-unreadable.png"
