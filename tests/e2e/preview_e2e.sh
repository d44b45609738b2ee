#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The right pane's 预览 for real, on a first start (fresh home, no defaults
# given) under a private Xvfb and session bus with no window manager:
# Ctrl+Alt+3 shows the preview, and an image, a PDF, a text, a folder and
# a selection of several each show theirs (several pictures as their
# thumbnails); a short video made here shows its first frame without playing,
# plays on 播放 (its picture changes) and pauses again. Space in the table
# opens the preview window, Down there moves the table and the window
# follows, Space closes it; the same from the icon grid with Right.
# Screenshots of each go to the second argument.
set -euo pipefail
bin=$1
shots=$2
tools="xdotool import jq convert ffmpeg gdbus"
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
convert -size 400x300 plasma:red-green "$folder/image2.jpg"
# Six seconds of a moving test picture with a tone, H.264 and AAC in MP4.
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25:duration=6 -f lavfi -i sine=frequency=440:duration=6 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$folder/video.mp4"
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

here=$(cd "$(dirname "$0")" && pwd)
accessibility_on
# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
"$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
window_shown shown
sleep 1
xdotool key --clearmodifiers ctrl+alt+3
waitfor 30 grep -q '"rightPaneMode" *: *"preview"' "$defaults" || fail "Ctrl+Alt+3 did not choose the preview"
eval "$(xdotool getwindowgeometry --shell "$wid")"

# Rows under the header, folders first: sub, a.txt, b.txt, c.json, doc.pdf,
# image.png, image2.jpg, video.mp4.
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
waitfor 50 grep -q "\"selection\":\[\"[^]]*,[^]]*,[^]]*,[^]]*,[^]]*,[^]]*,[^]]*,[^]]*\]" "$dump" || fail "Ctrl+A did not select all eight"
sleep 1
import -window root "$shots/preview-$n-several.png"
n=$((n + 1))
# Two pictures and a PDF: the pictures are drawn as their thumbnails.
xdotool mousemove --sync $((X + 560)) "$(row_y 5)" click 1
waitfor 50 selected image.png || fail "a click did not select image.png"
xdotool keydown ctrl mousemove --sync $((X + 560)) "$(row_y 6)" click 1 mousemove --sync $((X + 560)) "$(row_y 4)" click 1 keyup ctrl
waitfor 50 grep -q "\"selection\":\[\"[^]]*,[^]]*,[^]]*\]" "$dump" || fail "Ctrl+clicks did not select three"
sleep 1.5
import -window root "$shots/preview-$n-several-thumbnails.png"
n=$((n + 1))

# The video: its first frame, not playing; 播放 plays it (the picture moves
# on), a second click pauses it (the picture holds); played to its end, the
# next click plays it again.
pane_shot() { import -window root -crop "300x330+$((X + WIDTH - 300))+$((Y + 90))" +repage "$1"; }
same() { [ "$(convert "$1" -format '%#' info:)" = "$(convert "$2" -format '%#' info:)" ]; }
xdotool mousemove --sync $((X + 560)) "$(row_y 7)" click 1
waitfor 50 selected video.mp4 || fail "a click did not select video.mp4"
# 播放 sits centred under the picture, above the file's name bar; each click
# comes from a pixel away, so that the button sees the pointer arrive.
ax=$((X + (760 + WIDTH) / 2)) ay=$((Y + HEIGHT - 48))
press_play() { xdotool mousemove --sync $((ax - 3)) "$ay" mousemove --sync "$ax" "$ay" click 1; }
lit() { pane_shot "$tmp/still-1.png" && [ "$(convert "$tmp/still-1.png" -format '%[fx:standard_deviation>0.15]' info:)" = 1 ]; }
waitfor 80 lit || fail "the video shows no first frame before 播放"
sleep 0.3
import -window root "$shots/preview-$n-video.png"
n=$((n + 1))
pane_shot "$tmp/still-1.png"
sleep 0.6
pane_shot "$tmp/still-2.png"
same "$tmp/still-1.png" "$tmp/still-2.png" || fail "the video plays before 播放"
press_play
sleep 1
pane_shot "$tmp/play-1.png"
sleep 0.5
pane_shot "$tmp/play-2.png"
same "$tmp/play-1.png" "$tmp/play-2.png" && fail "the video's picture does not move after 播放"
press_play
import -window root "$shots/preview-$n-video-paused.png"
n=$((n + 1))
sleep 0.5
pane_shot "$tmp/paused-1.png"
sleep 0.6
pane_shot "$tmp/paused-2.png"
same "$tmp/paused-1.png" "$tmp/paused-2.png" || fail "a second click did not pause the video"
# Played on to its end, the button offers 播放 again (its picture holds still).
press_play
sleep 6
pane_shot "$tmp/ended-1.png"
sleep 0.5
pane_shot "$tmp/ended-2.png"
same "$tmp/ended-1.png" "$tmp/ended-2.png" || fail "the video still moves after its end"
import -window root "$shots/preview-$n-video-ended.png"
n=$((n + 1))
press_play
sleep 1
pane_shot "$tmp/again-1.png"
sleep 0.5
pane_shot "$tmp/again-2.png"
same "$tmp/again-1.png" "$tmp/again-2.png" && fail "播放 after the end did not play the video again"
press_play

# Space in the view opens the preview window on FROM; KEY there moves the
# view's selection to TO and the window follows; Space closes it. WHAT names
# the view in messages and screenshots.
window_follows() {
  local what=$1 from=$2 key=$3 to=$4
  xdotool key --clearmodifiers space
  waitfor 50 xdotool search --onlyvisible --name "^$from$" >/dev/null || fail "Space in the $what opened no preview window"
  ql=$(xdotool search --onlyvisible --name "^$from$" | head -1)
  xdotool windowfocus --sync "$ql"
  sleep 0.8
  import -window root "$shots/preview-$n-$what-window.png"
  xdotool key --clearmodifiers "$key"
  waitfor 50 selected "$to" || fail "$key in the preview window did not move the $what to $to"
  waitfor 50 xdotool search --onlyvisible --name "^$to$" >/dev/null || fail "the preview window did not follow the $what to $to"
  sleep 0.5
  import -window root "$shots/preview-$((n + 1))-$what-window-followed.png"
  n=$((n + 2))
  xdotool key --clearmodifiers space
  waitfor 50 sh -c "! xdotool search --onlyvisible --name '^$to\$' >/dev/null" || fail "Space did not close the $what's preview window"
}
xdotool mousemove --sync $((X + 560)) "$(row_y 1)" click 1
waitfor 50 selected a.txt || fail "a click did not select a.txt"
window_follows table a.txt Down b.txt
# The same from the icon grid, with b.txt still selected.
xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+2
waitfor 50 grep -q '"viewMode":"icon"' "$dump" || fail "Ctrl+2 did not show icons"
sleep 0.8
window_follows grid b.txt Right c.json
echo "preview: image, PDF, text, folder, several and a video shown, the video played and paused; the window opened from the table and the grid, followed Down and Right and closed"
