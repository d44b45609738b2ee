#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The navigation chrome of the real window, under a private Xvfb and session
# bus with no window manager, in a HOME whose user-dirs.dirs names 桌面 and
# 下载:
#  - Ctrl+T twice, a click on the first tab, Ctrl+W and Ctrl+Shift+T, each
#    seen in the state dump and the last in session.json;
#  - Ctrl+L, "~/下", Down and Return enter 下载; a missing path shows an error
#    and changes nothing;
#  - a click on the 桌面 favourite enters it and records it in recents.json;
#  - a file dragged from the pane (mousedown, stepped mousemove, mouseup)
#    onto a favourite with Shift held is moved there on disk;
#  - a favourite dragged onto another moves in favorites.json;
#  - the connect-to-server (Ctrl+K), jump-to-folder (Ctrl+Shift+G) and
#    batch-rename (the top bar's 整理 menu) sheets each appear, are saved on
#    screen and close with Escape; the jump-to-folder sheet enters a typed
#    folder on Return.
# The places on screen are fixed (see below) or read back from the screen.
# Screenshots go to the folder given as the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import python3"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u"
cat >"$HOME/.config/user-dirs.dirs" <<'EOF'
XDG_DESKTOP_DIR="$HOME/桌面"
XDG_DOWNLOAD_DIR="$HOME/下载"
EOF
mkdir -p "$HOME/桌面" "$HOME/下载" "$HOME/甲/报告" "$HOME/乙/报告" "$HOME/目标"
touch "$HOME/桌面/拖动.txt" "$HOME/甲/报告/草稿.txt" "$HOME/乙/报告/要移动.txt"
# A favourite that is gone is shown dimmed.
cat >"$BRINDLEX_HOME/favorites.json" <<EOF
{"items":["$HOME","$HOME/桌面","$HOME/下载","$HOME/目标","$HOME/已删除"]}
EOF
dump="$tmp/dump.json"
session="$BRINDLEX_HOME/session.json"
recents="$BRINDLEX_HOME/recents.json"
first="$HOME/甲/报告"
second="$HOME/乙/报告"

# Reads the dump: "folder" (the active slot's shown folder), "tabs" (the
# first slot's tab count) or "current" (its shown tab).
query() {
  python3 - "$dump" "$@" <<'PY'
import json, sys
w = json.load(open(sys.argv[1]))["windows"][0]
slot = w["slots"][0]
what = sys.argv[2]
if what == "folder": print(w["active"]["folder"])
elif what == "tabs": print(len(slot["tabs"]))
elif what == "current": print(slot["current"])
elif what == "status": print(w["status"])
PY
}
is() { [ "$(query "$2" 2>/dev/null)" = "$1" ]; }
# session.json's tab folders of the first slot, one a line
stored_tabs() { python3 -c 'import json,sys; print("\n".join(json.load(open(sys.argv[1]))["tabs"][0]))' "$session" 2>/dev/null; }
first_stored() { [ "$(stored_tabs | head -1)" = "$first" ]; }
listed() { python3 -c 'import json,sys; sys.exit(sys.argv[2] not in json.load(open(sys.argv[1]))["windows"][0]["active"]["items"])' "$dump" "$1" 2>/dev/null; }
shot() { sleep 0.4; import -window root "$shots/$1.png"; }

LANGUAGE=zh_CN "$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -rightPaneHidden YES \
  -BrindlexStateDump "$dump" "$first" &
pids+=($!)
waitfor 100 is "$first" folder || fail "the window did not show $first"
waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
xdotool windowfocus --sync "$wid"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT

# Tabs: two new ones, the second shows 乙/报告 so two titles collide.
xdotool key --clearmodifiers ctrl+t
waitfor 50 is 2 tabs || fail "Ctrl+T did not open a second tab"
"$bin/brindlex" --reveal "$second/要移动.txt" || fail "the reveal did not exit 0"
waitfor 50 is "$second" folder || fail "the new tab did not enter $second"
xdotool key --clearmodifiers ctrl+t
waitfor 50 is 3 tabs || fail "the second Ctrl+T did not open a third tab"
is 2 current || fail "the new tab is not the shown one"
shot tabs-colliding

# The places below are fixed: no window manager, the window at the origin,
# the right-hand column hidden. With tabs shown: the tab strip's row at
# y=77 (three tabs of equal width from x=164), the crumbs at y=108, the
# table's first row at y=163; the sidebar's rows 24 pixels apart from 个人.
tab_y=77 crumb_y=108 row_y=163 side_x=47
side_row() { echo $((66 + 24 * $1)); }  # 0 个人, 1 桌面, 2 下载, 3 目标, 4 已删除
xdotool mousemove --sync $((X + 216)) $((Y + tab_y)) click 1
waitfor 50 is 0 current || fail "a click on the first tab did not show it"
is "$first" folder || fail "the first tab does not show $first"
xdotool key --clearmodifiers ctrl+w
waitfor 50 is 2 tabs || fail "Ctrl+W did not close the first tab"
is "$second" folder || fail "after Ctrl+W the shown tab is not $second"
xdotool key --clearmodifiers ctrl+shift+t
waitfor 50 is 3 tabs || fail "Ctrl+Shift+T did not reopen the tab"
waitfor 50 is "$first" folder || fail "the reopened tab does not show $first"
is 0 current || fail "the reopened tab is not back in its place"
waitfor 50 first_stored || fail "session.json does not hold the reopened tab first: $(stored_tabs)"
[ "$(stored_tabs | wc -l)" = 3 ] || fail "session.json does not hold three tabs: $(stored_tabs)"
echo "tabs ok"

# The address field: "~/下" completes to 下载; Down picks it, Return goes there.
xdotool key --clearmodifiers ctrl+l
sleep 0.3
xdotool type --delay 60 "~/下"
sleep 0.6
shot completions
xdotool key --clearmodifiers Down Return
waitfor 50 is "$HOME/下载" folder || fail "~/下, Down, Return did not enter 下载"
# A missing path shows an error and goes nowhere.
xdotool key --clearmodifiers ctrl+l
sleep 0.3
xdotool type --delay 40 "~/没有这个"
xdotool key --clearmodifiers Return
sleep 0.6
shot missing-path
is "$HOME/下载" folder || fail "a missing path moved the pane"
xdotool key --clearmodifiers Escape
sleep 0.3
is "$HOME/下载" folder || fail "Escape moved the pane"
echo "address ok"

# The 个人 place, then the menu of its crumb's subfolders: the crumb row is
# read back and the last mark on it (the chevron after 个人) is clicked.
xdotool mousemove --sync $((X + side_x)) $((Y + $(side_row 0))) click 1
waitfor 50 is "$HOME" folder || fail "a click on 个人 did not enter the home folder"
sleep 0.5
import -window root -crop "$((WIDTH - 300))x16+$((X + 300))+$((Y + crumb_y - 8))" -depth 8 "$tmp/crumbs.pgm"
chevron=$(python3 - "$tmp/crumbs.pgm" <<'PY'
import sys
parts = open(sys.argv[1], "rb").read().split(maxsplit=4)
w, h, px = int(parts[1]), int(parts[2]), parts[4]
background = max(set(px), key=px.count)
ink = [x for x in range(w) if any(abs(px[y * w + x] - background) > 60 for y in range(h))]
print(ink[-1] - 2 if ink else -1)
PY
)
[ "$chevron" -ge 0 ] || fail "no crumbs on screen"
xdotool mousemove --sync $((X + 300 + chevron)) $((Y + crumb_y)) click 1
sleep 0.3
shot crumb-menu
xdotool key Escape
sleep 0.3
is "$HOME" folder || fail "closing the crumb menu moved the pane"

# The 桌面 favourite enters it and becomes a recent folder.
xdotool mousemove --sync $((X + side_x)) $((Y + $(side_row 1))) click 1
waitfor 50 is "$HOME/桌面" folder || fail "a click on 桌面 did not enter it"
waitfor 50 grep -q "桌面" "$recents" || fail "recents.json does not hold 桌面"
shot sidebar

# A file dragged from the pane onto the 目标 favourite with Shift held moves.
waitfor 50 listed "拖动.txt" || fail "the pane does not list 拖动.txt"
xdotool mousemove --sync $((X + 210)) $((Y + row_y)) mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --sync $((X + 210 - step * 20)) $((Y + row_y - step * 3))
  sleep 0.05
done
xdotool keydown shift
for step in 1 2 3 4; do
  xdotool mousemove --sync $((X + side_x + 4 - step)) $((Y + $(side_row 3)))
  sleep 0.1
done
shot drag-onto-favourite
xdotool mouseup 1
xdotool keyup shift
waitfor 50 test -e "$HOME/目标/拖动.txt" || fail "the Shift drop did not move 拖动.txt into 目标"
[ ! -e "$HOME/桌面/拖动.txt" ] || fail "the Shift drop left 拖动.txt in 桌面"

# The 目标 favourite dragged onto the upper half of 桌面 goes before it.
favourites() { python3 -c 'import json,sys; print(" ".join(p.rsplit("/",1)[-1] for p in json.load(open(sys.argv[1]))["items"]))' "$BRINDLEX_HOME/favorites.json" 2>/dev/null; }
favourite_order() { [ "$(favourites)" = "home 目标 桌面 下载 已删除" ]; }
# The drop above re-lists the panes and refreshes the sidebar; a press
# during that rebuild would land on a row about to be replaced.
sleep 1
# (--sync waits for motion: the press is not where the last drop left the pointer)
xdotool mousemove --sync $((X + side_x + 20)) $((Y + $(side_row 3))) mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --sync $((X + side_x + 20 + step)) $((Y + $(side_row 3) - step * 5))
  sleep 0.1
done
# A few moves over the target, so that it has seen the drag before the drop.
for step in 0 1 2; do
  xdotool mousemove --sync $((X + side_x + 40 + step)) $((Y + $(side_row 1) - 6))
  sleep 0.15
done
sleep 0.3
xdotool mouseup 1
waitfor 50 favourite_order || fail "favorites.json holds \"$(favourites)\" after moving 目标 before 桌面"
shot favourite-moved

# The three sheets: each appears as its own window, is saved on screen and
# closes with Escape.
shown_sheet() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
gone_sheet() { ! shown_sheet "$1"; }
sheet_check() {  # TITLE SHOT: the sheet is up now; save it, Escape closes it
  waitfor 50 shown_sheet "$1" || fail "the sheet $1 did not appear"
  sleep 0.4
  shot "$2"
  xdotool key --clearmodifiers Escape
  waitfor 50 gone_sheet "$1" || fail "Escape did not close the sheet $1"
  # No window manager hands the focus back to the window.
  xdotool windowfocus --sync "$wid"
  sleep 0.3
}
xdotool key --clearmodifiers ctrl+k
sheet_check "连接服务器" sheet-connect-server
xdotool key --clearmodifiers ctrl+shift+g
sheet_check "前往文件夹" sheet-jump-to-folder
# The jump-to-folder sheet goes where it is told.
xdotool key --clearmodifiers ctrl+shift+g
waitfor 50 shown_sheet "前往文件夹" || fail "the jump-to-folder sheet did not appear again"
sleep 0.3
xdotool type --delay 40 "~/乙/报"
shot sheet-jump-to-folder-completions
xdotool type --delay 40 "告"
sleep 0.4
xdotool key --clearmodifiers Return
waitfor 50 is "$second" folder || fail "the jump-to-folder sheet did not enter $second"
waitfor 50 gone_sheet "前往文件夹" || fail "the jump-to-folder sheet stayed open after Return"
# Batch renaming comes from the top bar's 整理 menu (its fourth row).
xdotool mousemove --sync $((X + 795)) $((Y + 42)) click 1
sleep 0.6
shot organize-menu
xdotool mousemove --sync $((X + 816)) $((Y + 112)) click 1
sheet_check "批量改名规则" sheet-batch-rename
echo "navigation e2e: all checks passed; screenshots in $shots"
