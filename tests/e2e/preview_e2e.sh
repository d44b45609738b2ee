#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The right pane's 预览 for real, on a first start (fresh home, no defaults
# given) under a private Xvfb and session bus with no window manager:
# Ctrl+Alt+3 shows the preview, and an image, a PDF, a text, a folder and
# a selection of several each show theirs; Space in the table opens the
# preview window, Down there moves the table and the window follows, Space
# closes it. Screenshots of each go to the second argument.
set -euo pipefail
bin=$1
shots=$2
tools="xdotool import jq convert"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
user_env "$tmp/u"
folder="$tmp/files"
mkdir -p "$folder/sub"
printf 'inner\n' >"$folder/sub/inner.txt"
printf '第一行：预览的文本\nsecond line of the text\n' >"$folder/a.txt"
printf 'b\n' >"$folder/b.txt"
printf '{"key": 1}\n' >"$folder/c.json"
convert -size 600x400 gradient:navy-gold "$folder/image.png"
# A one-page PDF written by hand (poppler mends the cross-reference table).
cat >"$folder/doc.pdf" <<'PDF'
%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj
4 0 obj << /Length 44 >> stream
BT /F1 24 Tf 40 100 Td (Preview PDF) Tj ET
endstream endobj
5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj
trailer << /Root 1 0 R >>
%%EOF
PDF
dump="$tmp/dump.json"
defaults="$XDG_CONFIG_HOME/Brindlex/defaults.json"
shown() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && grep -q "image.png" "$dump"; }
selected() { grep -q "\"selection\":\[\"$folder/$1\"\]" "$dump" 2>/dev/null; }

# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
"$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
window_shown shown
sleep 1
xdotool key --clearmodifiers ctrl+alt+3
waitfor 30 grep -q '"rightPaneMode" *: *"preview"' "$defaults" || fail "Ctrl+Alt+3 did not choose the preview"
eval "$(xdotool getwindowgeometry --shell "$wid")"

# Rows under the header, folders first: sub, a.txt, b.txt, c.json, doc.pdf, image.png.
row_y() { echo $((Y + 126 + 22 * $1)); }
n=1
for step in "5 image.png image" "4 doc.pdf pdf" "1 a.txt text" "0 sub folder"; do
  set -- $step
  xdotool mousemove --sync $((X + 560)) "$(row_y "$1")" click 1
  waitfor 50 selected "$2" || fail "a click did not select $2"
  sleep 1.2
  import -window root "$shots/preview-$n-$3.png"
  n=$((n + 1))
done
xdotool key --clearmodifiers ctrl+a
waitfor 50 grep -q "\"selection\":\[\"[^]]*,[^]]*,[^]]*,[^]]*,[^]]*,[^]]*\]" "$dump" || fail "Ctrl+A did not select all six"
sleep 1
import -window root "$shots/preview-$n-several.png"

# Space in the table opens the preview window; Down there moves the table's
# selection and the window follows; Space closes it.
xdotool mousemove --sync $((X + 560)) "$(row_y 1)" click 1
waitfor 50 selected a.txt || fail "a click did not select a.txt"
xdotool key --clearmodifiers space
waitfor 50 xdotool search --onlyvisible --name "^a.txt$" >/dev/null || fail "Space opened no preview window"
ql=$(xdotool search --onlyvisible --name "^a.txt$" | head -1)
xdotool windowfocus --sync "$ql"
sleep 0.8
import -window root "$shots/preview-$((n + 1))-window.png"
xdotool key --clearmodifiers Down
waitfor 50 selected b.txt || fail "Down in the preview window did not move the table to b.txt"
waitfor 50 xdotool search --onlyvisible --name "^b.txt$" >/dev/null || fail "the preview window did not follow to b.txt"
sleep 0.5
import -window root "$shots/preview-$((n + 2))-window-followed.png"
xdotool key --clearmodifiers space
waitfor 50 sh -c '! xdotool search --onlyvisible --name "^b.txt$" >/dev/null' || fail "Space did not close the preview window"
echo "preview: image, PDF, text, folder and several shown; the window opened, followed Down and closed"
