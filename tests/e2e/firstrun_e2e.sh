#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A first start for real: a fresh home, no defaults given, under a private
# Xvfb and session bus with no window manager. The onboarding sheet comes a
# moment after the window; "继续" leads to the local brain's card, whose
# "准备本地大脑" (the licence line shown first) downloads the test model
# from a loopback mirror (BrindlexModelSpec: its digest); "继续" again, then
# "我自己来" closes the sheet, and the window takes keys. When the download
# finishes the first-win banner shows once and its "试试" opens a sample
# folder; a second start shows neither. A user whose brain is ready starts
# the sample from the sheet's last step.
# Screenshots go to the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import jq sha256sum gdbus"
source "$(dirname "$0")/xsession.sh"
if ! /usr/bin/python3 -c "import pyatspi" 2>/dev/null; then echo "skipped: python3-pyatspi is not installed"; exit 77; fi
mkdir -p "$shots"
here=$(dirname "$0")

"$bin/writetestmodel" "$tmp/served.gguf" || fail "could not write the test model"
sha=$(sha256sum "$tmp/served.gguf" | cut -d' ' -f1)
size=$(stat -c %s "$tmp/served.gguf")
# Slow enough to be seen downloading for about six seconds.
/usr/bin/python3 "$here/../support/loopmirror.py" --file "$tmp/served.gguf" --log "$tmp/mirror.jsonl" \
  --rate $((size / 6 + 1)) >"$tmp/port" &
pids+=($!)
waitfor 50 test -s "$tmp/port" || fail "the mirror did not start"
spec=$(jq -cn --arg u "http://127.0.0.1:$(head -1 "$tmp/port")/qwen.gguf" --arg s "$sha" \
  '{urls: [$u], sha256: $s, needBytes: 200000000}')

user_env "$tmp/u"
accessibility_on
folder="$tmp/files"
mkdir -p "$folder"
echo a >"$folder/a.txt"
dump="$tmp/dump.json"
shown() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && grep -q "a.txt" "$dump"; }
selected() { grep -q "\"selection\":\[\"$folder/a.txt\"\]" "$dump" 2>/dev/null; }
brain() { jq -e --arg b "$1" '.windows[0].brain == $b' "$dump" >/dev/null 2>&1; }
sheet() { xdotool search --onlyvisible --name "首启引导" >/dev/null 2>&1; }
# Clicks the named button of the sheet ("首启引导") or of the main window.
# (The accessibility client is asked up to three times, the accessibility
# bus woken again between: the client can fail to reach it.)
button() {
  local try
  for try in 1 2 3; do
    /usr/bin/python3 "$here/atspibutton.py" "$@" 2>/dev/null && return 0
    sleep 1
    accessibility_on
  done
  return 1
}
click() {
  local at
  at=$(button "$1" "$2" 15) || fail "no button named $2 in $1"
  xdotool mousemove $at click 1
}
defaults() { jq -e "$1" "$XDG_CONFIG_HOME/Brindlex/defaults.json" >/dev/null 2>&1; }

LANGUAGE=zh_CN "$bin/brindlex" -BrindlexModelSpec "$spec" -BrindlexStateDump "$dump" "$folder" &
app=$!
pids+=($app)
window_shown shown
# (The 0.6 s wait itself is timed in the shell's tests: here the window is
# found only after its folder is listed.)
waitfor 50 sheet || fail "no onboarding sheet on a first start"
sleep 0.3
import -window root "$shots/firstrun-1-sheet.png"
click "Brindlex/首启引导" "继续"
sleep 0.5
import -window root "$shots/firstrun-2-brain.png"
brain notReady || fail "leaving the first step started the download before the licence was shown"
click "Brindlex/首启引导" "准备本地大脑"
waitfor 100 brain preparing || fail "the card's button started no download"
sleep 1
import -window root "$shots/firstrun-3-downloading.png"
click "Brindlex/首启引导" "继续"
sleep 0.4
import -window root "$shots/firstrun-4-step3.png"
click "Brindlex/首启引导" "我自己来"
waitfor 30 bash -c "! xdotool search --onlyvisible --name 首启引导 >/dev/null 2>&1" || fail "我自己来 left the sheet open"
waitfor 50 defaults '.onboardingCompleted == true' || fail "the onboarding is not recorded as completed"

xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+a
waitfor 50 selected || fail "Ctrl+A did not select a.txt after the sheet"
xdotool key --clearmodifiers Delete
waitfor 50 test -e "$XDG_DATA_HOME/Trash/files/a.txt" || fail "Delete did not move a.txt to the Trash"

# The download ends while the window is open: the banner, once.
waitfor 300 brain ready || fail "the download did not finish"
button Brindlex "试试" 15 >/dev/null || fail "no first-win banner once the brain is ready"
defaults '.firstWinBannerShown == true' || fail "the banner is not recorded as shown"
sleep 0.3
import -window root "$shots/firstrun-5-banner.png"
click Brindlex "试试"
sample() { jq -e '.windows[0].active.folder | test("/Brindlex (示例|Sample)-[^/]{8}$")' "$dump" >/dev/null 2>&1; }
waitfor 50 sample || fail "试试 did not open a sample folder in the pane"
! /usr/bin/python3 "$here/atspibutton.py" Brindlex "试试" 2 >/dev/null 2>&1 || fail "the banner stayed after 试试"
defaults '.sampleDemoRan == true' || fail "the demo is not recorded as run"
sleep 0.5
import -window root "$shots/firstrun-6-sample.png"
kill "$app"
wait "$app" 2>/dev/null || true

# A second start: no sheet, no banner.
rm -f "$dump"
echo b >"$folder/b.txt"
shown() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && grep -q "b.txt" "$dump"; }
LANGUAGE=zh_CN "$bin/brindlex" -BrindlexModelSpec "$spec" -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
window_shown shown
sleep 1.5
! sheet || fail "the sheet came again after it was completed"
! /usr/bin/python3 "$here/atspibutton.py" Brindlex "试试" 1 >/dev/null 2>&1 || fail "the banner came a second time"
import -window root "$shots/firstrun-7-second-start.png"
kill "$!" 2>/dev/null || true

# A user whose brain is ready (the preview setting): step 3's sample button
# closes the sheet and opens a sample folder.
user_env "$tmp/u2"
rm -f "$dump"
LANGUAGE=zh_CN "$bin/brindlex" -BrindlexOnboardingPreview ready -BrindlexStateDump "$dump" "$folder" &
pids+=($!)
window_shown shown
waitfor 50 sheet || fail "no sheet for the second user"
click "Brindlex/首启引导" "继续"
click "Brindlex/首启引导" "继续"
click "Brindlex/首启引导" "用示例文件看看效果"
waitfor 30 bash -c "! xdotool search --onlyvisible --name 首启引导 >/dev/null 2>&1" || fail "the sample button left the sheet open"
waitfor 50 sample || fail "the sample button did not open a sample folder"
sleep 0.5
import -window root "$shots/firstrun-8-sample-button.png"
echo "first start: the sheet, the card's download, the banner once, the sample from the banner and from the sheet"
