#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The action pane's next steps for real, on a first start (fresh home, no
# defaults given) under a private Xvfb and session bus with no window
# manager, with the window's own file actions:
#  - three selected items show the batch section;
#  - a selected invoice, which the recogniser reads without a model, offers
#    "改名并归入「…」": it makes the folders below the shown one, moves the
#    file in under the proposed name and records "归档" in undo-journal.jsonl;
#  - a selected zip's "解压" tile unpacks it beside itself.
# Buttons are found by name over AT-SPI. Screenshots go to the second argument.
set -euo pipefail
bin=$1
shots=$2
tools="xdotool import jq gdbus"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
here=$(cd "$(dirname "$0")" && pwd)
user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder"
cp "$(dirname "$0")/invoice.txt" "$folder/dzfp.txt"
/usr/bin/python3 - "$folder/box.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("hello.txt", "hello from the zip\n")
    z.writestr("inner/deep.txt", "deep\n")
PY
echo "just notes" >"$folder/notes.txt"
dump="$tmp/dump.json"
journal="$BRINDLEX_HOME/undo-journal.jsonl"
shown() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && grep -q "notes.txt" "$dump"; }
selected() { grep -q "\"selection\":\[\"$1\"\]" "$dump"; }
# The position of a button under its Chinese or its English name (the
# interface language follows the session's locale).
button() {
  local end=$((SECONDS + ${3:-15}))
  while [ $SECONDS -lt $end ]; do
    /usr/bin/python3 "$here/atspibutton.py" Brindlex "$1" 1 && return 0
    /usr/bin/python3 "$here/atspibutton.py" Brindlex "$2" 1 && return 0
  done
  return 1
}
# Presses a button of the pane, which the wheel over the pane first scrolls
# down to: the next steps sit below the pane's fold. A third argument names
# a screenshot taken just before the press.
press() {
  local at
  button "$1" "$2" >/dev/null || fail "no button \"$1\" showed"
  xdotool mousemove --sync $((X + WIDTH - 170)) $((Y + HEIGHT / 2))
  for _ in 1 2 3 4 5 6 7 8; do xdotool click 5; sleep 0.1; done
  sleep 0.5
  at=$(button "$1" "$2") || fail "no button \"$1\" showed"
  if [ -n "${3:-}" ]; then import -window root "$shots/$3"; fi
  xdotool mousemove --sync $at click 1
}

accessibility_on
# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
"$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
window_shown shown
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"

# Three items: the batch section, with its AI tile for the three files.
xdotool mousemove --sync $((X + 560)) $((Y + 126)) click 1
xdotool key --clearmodifiers ctrl+a
waitfor 50 grep -q "\"selection\":\[\"[^],]*\",\"[^],]*\",\"[^],]*\"\]" "$dump" || fail "Ctrl+A did not select the three items"
sleep 0.6
import -window root "$shots/actiontiles-1-batch.png"
button "压缩为 ZIP" "Compress to ZIP" >/dev/null || fail "three selected items show no batch section"
button "AI 批量起名（3 个文件）" "AI Name in Bulk (3 files)" 3 >/dev/null || fail "the batch section has no AI tile for three files"

# The invoice (the second row): its card files it into the proposed folders.
xdotool mousemove --sync $((X + 560)) $((Y + 148)) click 1
waitfor 50 selected "$folder/dzfp.txt" || fail "a click did not select dzfp.txt"
button "改名并归入*" "Rename and File in*" 20 >/dev/null || fail "the invoice's card offers no 改名并归入「…」"
press "改名并归入*" "Rename and File in*" actiontiles-2-card.png
filed() { find "$folder" -mindepth 3 -type f -name '*上海云帆贸易有限公司*' | grep -q .; }
waitfor 50 filed || fail "改名并归入 filed nothing (the folder holds: $(cd "$folder" && find . | sort | tr '\n' ' '))"
[ ! -e "$folder/dzfp.txt" ] || fail "dzfp.txt is still in the shown folder"
target=$(find "$folder" -mindepth 3 -type f -name '*上海云帆贸易有限公司*' | head -1)
echo "filed as ${target#"$folder"/}"
waitfor 30 grep -q '归档' "$journal" || fail "no 归档 entry in the undo journal"
entry=$(grep '归档' "$journal" | tail -1)
jq -e --arg to "$target" --arg from "$folder/dzfp.txt" \
  '[.. | strings] | (index($to) != null) and (index($from) != null)' <<<"$entry" >/dev/null ||
  fail "the 归档 entry does not hold the move from dzfp.txt to $target: $entry"
sleep 0.8
import -window root "$shots/actiontiles-3-filed.png"

# The zip: 解压 unpacks it into a folder beside it, and the zip stays.
zip_row() {
  local y
  for y in 126 148 170 192; do
    xdotool mousemove --sync $((X + 560)) $((Y + y)) click 1
    if waitfor 10 selected "$folder/box.zip"; then return 0; fi
  done
  return 1
}
zip_row || fail "no click selected box.zip"
press "解压" "Extract" actiontiles-4-zip-tiles.png
waitfor 50 test -f "$folder/box/hello.txt" || fail "解压 did not unpack box.zip beside it (the folder holds: $(ls "$folder"))"
[ "$(cat "$folder/box/hello.txt")" = "hello from the zip" ] || fail "hello.txt came out as: $(cat "$folder/box/hello.txt")"
[ -f "$folder/box/inner/deep.txt" ] || fail "the zip's inner folder did not come out"
[ -f "$folder/box.zip" ] || fail "the zip itself is gone"
sleep 0.8
import -window root "$shots/actiontiles-5-extracted.png"
