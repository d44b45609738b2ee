#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The model download for real, as a new user meets it: a fresh home, the
# program's mirror and digest pointed at a loopback mirror serving the test
# model slowly (BrindlexModelSpec). The status bar's "准备本地大脑" is
# clicked; the mirror fails three times (the banner says why), "重试"
# downloads; the program is killed midway and started again, which resumes
# the download (the mirror's log shows the Range) and loads the model. A
# second user's "取消" leaves no partial download. Screenshots go to the
# second argument.
set -euo pipefail

bin=$1
shots=$2
tools="gdbus jq import xdotool sha256sum"
source "$(dirname "$0")/xsession.sh"
if ! /usr/bin/python3 -c "import pyatspi" 2>/dev/null; then echo "skipped: python3-pyatspi is not installed"; exit 77; fi
mkdir -p "$shots"
here=$(dirname "$0")

"$bin/writetestmodel" "$tmp/served.gguf" || fail "could not write the test model"
sha=$(sha256sum "$tmp/served.gguf" | cut -d' ' -f1)
size=$(stat -c %s "$tmp/served.gguf")
log="$tmp/mirror.jsonl"
/usr/bin/python3 "$here/../support/loopmirror.py" --file "$tmp/served.gguf" --log "$log" --rate 5000000 \
  --script '[{"status": 503}, {"status": 503}, {"status": 503}]' >"$tmp/port" &
pids+=($!)
waitfor 50 test -s "$tmp/port" || fail "the mirror did not start"
url="http://127.0.0.1:$(head -1 "$tmp/port")/qwen.gguf"
spec=$(jq -cn --arg u "$url" --arg s "$sha" '{urls: [$u], sha256: $s, needBytes: 200000000}')

folder="$tmp/files"
mkdir -p "$folder"
echo a >"$folder/a.txt"
dump="$tmp/dump.json"
brain() { jq -e --arg b "$1" '.windows[0].brain == $b' "$dump" >/dev/null 2>&1; }
start_app() {
  # The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
  # user who has been through it.
  LANGUAGE=zh_CN "$bin/brindlex" -onboardingCompleted YES -BrindlexModelSpec "$spec" -BrindlexStateDump "$dump" "$folder" &
  apppid=$!
  pids+=($apppid)
  waitfor 100 test -s "$dump" || fail "the window did not start"
}
# Clicks the first of the named buttons that shows up (a banner shown late
# may reach the accessible tree after the status bar's button of the same
# action).
click() {
  local at name
  for name in "$@"; do
    if at=$(/usr/bin/python3 "$here/atspibutton.py" Brindlex "$name" 15); then
      xdotool mousemove $at click 1
      return
    fi
  done
  fail "no button named $*"
}

user_env "$tmp/u1"
accessibility_on
models="$XDG_DATA_HOME/Brindlex/models"
start_app
waitfor 100 brain notReady || fail "a new user's brain is not 'not ready'"
sleep 0.5
import -window root "$shots/download-1-needs-setup.png"

click "准备本地大脑"
waitfor 200 brain failed || fail "three 503 answers did not end as a failure"
sleep 0.5
import -window root "$shots/download-2-failed-503.png"

click "重试" "准备失败，重试"
partial="$models/.partial/qwen2.5-3b-instruct-q4_k_m.gguf"
midway() { [ -f "$partial" ] && [ "$(stat -c %s "$partial")" -ge $((size * 2 / 5)) ]; }
waitfor 200 midway || fail "the download did not get going"
import -window root "$shots/download-3-downloading.png"
kill -KILL "$apppid"
wait "$apppid" 2>/dev/null || true
have=$(stat -c %s "$partial")
[ "$have" -lt "$size" ] || fail "the download finished before the kill"
[ ! -e "$models/qwen2.5-3b-instruct-q4_k_m.gguf" ] || fail "a file was installed before it was complete"

rm -f "$dump"
start_app
waitfor 300 brain ready || fail "the restarted program did not resume and load the model"
sleep 0.5
import -window root "$shots/download-4-ready.png"
[ "$(sha256sum "$models/qwen2.5-3b-instruct-q4_k_m.gguf" | cut -d' ' -f1)" = "$sha" ] || fail "the installed file differs"
[ ! -e "$models/.partial" ] || fail "a partial folder is left after the install"
last=$(tail -1 "$log")
range=$(jq -r .range <<<"$last")
[[ "$range" =~ ^bytes=[1-9][0-9]*-$ ]] || fail "the restart did not resume (range $range)"
[ "$(jq -r .ifRange <<<"$last")" = '"brindlex-test-1"' ] || fail "the resume sent no If-Range"
kill "$apppid"
wait "$apppid" 2>/dev/null || true

# A second user cancels midway: nothing of the download is left.
user_env "$tmp/u2"
accessibility_on
models="$XDG_DATA_HOME/Brindlex/models"
partial="$models/.partial/qwen2.5-3b-instruct-q4_k_m.gguf"
rm -f "$dump"
start_app
waitfor 100 brain notReady || fail "the second user's brain is not 'not ready'"
click "准备本地大脑"
started() { [ -f "$partial" ] && [ "$(stat -c %s "$partial")" -ge 1000000 ]; }
waitfor 200 started || fail "the second download did not start"
click "取消"
gone() { [ ! -e "$models/.partial" ]; }
waitfor 100 gone || fail "cancel left a partial download"
waitfor 50 brain notReady || fail "after cancel the brain is not 'not ready'"
import -window root "$shots/download-5-cancelled.png"
echo "model download: prepared, failed, resumed after a kill, installed and cancelled"
