#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Organising a folder for real, on a first start (fresh home, no defaults
# given, no model and no Ollama: the rules read the files) under a private
# Xvfb and session bus with no window manager: a selected folder of seven
# invoices shows "进入并整理" in the action pane; clicking it enters the
# folder and fills the rows with suggestions; "应用改名" (Ctrl+Alt+Return)
# renames them on disk as one task and records one "改名（N 个）" in
# undo-journal.jsonl. Screenshots go to the second argument.
set -euo pipefail
bin=$1
shots=$2
tools="xdotool import jq"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
user_env "$tmp/u"
root="$tmp/files"
folder="$root/票据"
mkdir -p "$folder"
sellers=(上海云帆贸易有限公司 杭州青禾文化传媒有限公司 深圳北辰电子有限公司 成都锦里餐饮管理有限公司
  南京石城印务有限公司 武汉江汉物流有限公司 苏州平江软件有限公司)
for i in 0 1 2 3 4 5 6; do
  printf '%s\n' "电子发票（普通发票）" "发票号码：2431200000001234567$i" "开票日期：2024年0$((i + 1))月1$i日" \
    "购买方 名称：北京市星河科技有限公司" "纳税人识别号：91110000MA01ABCD1X" \
    "销售方 名称：${sellers[$i]}" "纳税人识别号：91310000MA1FL0XY2$i" \
    "*信息技术服务*服务费 1 1132.74 13% 147.26" "价税合计（大写）壹仟贰佰捌拾元整 （小写）¥1,280.00" \
    >"$folder/scan_00$i.txt"
done
dump="$tmp/dump.json"
journal="$BRINDLEX_HOME/undo-journal.jsonl"
active() { jq -e "$1" "$dump" >/dev/null 2>&1; }
shown() { active '.windows[0].active.phase == "loaded" and (.windows[0].active.items | index("票据"))'; }
suggested() { active '.windows[0].active.folder | endswith("/票据")' &&
  [ "$(jq '.windows[0].active.suggestions | length' "$dump")" = 7 ]; }
left() { ls "$folder" | grep -c '^scan_00' || true; }

# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
"$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$root" &
pids+=($!)
window_shown shown
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The folder is the first row, under the header.
xdotool mousemove --sync $((X + 560)) $((Y + 126)) click 1
waitfor 50 grep -q "\"selection\":\[\"$folder\"\]" "$dump" || fail "a click did not select the folder"
sleep 1
import -window root "$shots/organize-1-folder.png"
# "进入并整理" is the wide button under "下一步" in the action pane.
xdotool mousemove --sync $((X + 930)) $((Y + 333)) click 1
waitfor 200 suggested || fail "进入并整理 did not fill the rows: $(jq -c '.windows[0].active.suggestions, .windows[0].status' "$dump")"
sleep 1
import -window root "$shots/organize-2-suggested.png"
[ "$(left)" = 7 ] || fail "organising renamed files by itself"
jq -r '.windows[0].status' "$dump"
xdotool key --clearmodifiers ctrl+alt+Return
waitfor 100 test "$(left)" = 0 || fail "应用改名 left $(left) of 7 files unrenamed (the folder holds: $(ls "$folder"))"
waitfor 30 grep -q '"改名（7 个）"' "$journal" || fail "no 改名（7 个） in the undo journal: $(cat "$journal" 2>/dev/null)"
[ "$(grep -c '"rename"' "$journal")" = 1 ] || fail "more than one rename entry: $(cat "$journal")"
[ "$(ls "$folder" | wc -l)" = 7 ] || fail "the folder holds $(ls "$folder")"
sleep 1
import -window root "$shots/organize-3-applied.png"
ls "$folder"
jq -r '.windows[0].status' "$dump"
