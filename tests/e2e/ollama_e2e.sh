#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Ollama server as the window meets it at start, a new user each time:
# the program pointed (-ollamaEndpoint) at a fake server on loopback sees it
# up (the state dump's ollamaUp, the brain ready without any model file),
# and a file clicked in the list gets the server's name as its suggestion
# (the table's suggestion column and the AI bar); with the server gone, the
# next start sees it down and proposes nothing. Screenshots of the window go
# to the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="jq import xdotool"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"
here=$(dirname "$0")

/usr/bin/python3 "$here/../support/fakeollama.py" --log "$tmp/ollama.jsonl" \
  --generate '{"name": "季度经营报告", "date": "2024-05-01", "confidence": "high", "reason": "内容是季度经营情况"}' >"$tmp/port" &
serverpid=$!
pids+=($serverpid)
waitfor 50 test -s "$tmp/port" || fail "the fake server did not start"
endpoint="http://127.0.0.1:$(head -1 "$tmp/port")"

folder="$tmp/files"
mkdir -p "$folder"
echo "季度经营报告：本季度收入增长百分之十二，成本下降，下一季度计划扩大华东市场。" >"$folder/report.txt"
dump="$tmp/dump.json"
suggestion() { jq -r '.windows[0].active.suggestions["report.txt"] // empty' "$dump" 2>/dev/null; }
suggested() { test "$(suggestion)" = "$1"; }
up() { jq -e --argjson v "$1" '.windows[0].ollamaUp == $v' "$dump" >/dev/null 2>&1; }
brain() { jq -e --arg b "$1" '.windows[0].brain == $b' "$dump" >/dev/null 2>&1; }
start_app() {
  rm -f "$dump"
  # The first-run sheet and the first-win banner have their own test
  # (firstrun_e2e.sh): this one starts as a user who has been through both,
  # so that no banner moves the rows it clicks.
  LANGUAGE=zh_CN "$bin/brindlex" -onboardingCompleted YES -firstWinBannerShown YES -ollamaEndpoint "$endpoint" -BrindlexStateDump "$dump" "$folder" &
  apppid=$!
  pids+=($apppid)
  waitfor 100 test -s "$dump" || fail "the window did not start"
}
stop_app() {
  kill "$apppid"
  wait "$apppid" 2>/dev/null || true
}

user_env "$tmp/u1"
start_app
waitfor 100 up true || fail "the window does not see the server up: $(jq -c '.windows[0].ollamaUp' "$dump")"
waitfor 50 brain ready || fail "with the server up the brain is not ready"
grep -q '"path": "/api/tags"' "$tmp/ollama.jsonl" || fail "the server was not asked for its model list"
sleep 0.5
import -window root "$shots/ollama-1-up.png"
xdotool mousemove 217 136 click 1  # the file's row
waitfor 100 suggested "2024-05-01_季度经营报告.txt" ||
  fail "no proposal reached the row: '$(suggestion)'; $(tail -c 300 "$tmp/ollama.jsonl")"
grep -q '"path": "/api/generate"' "$tmp/ollama.jsonl" || fail "the server was not asked for a name"
sleep 0.5
import -window root "$shots/ollama-2-proposal.png"
stop_app

kill "$serverpid"
wait "$serverpid" 2>/dev/null || true
user_env "$tmp/u2"
start_app
sleep 3  # past the probe's 2 s limit
up false || fail "the window sees a server that is gone"
brain ready && fail "without a server or a model the brain is ready"
xdotool mousemove 217 136 click 1
sleep 1.5
test -z "$(suggestion)" || fail "a proposal without a brain: $(suggestion)"
import -window root "$shots/ollama-3-down.png"
stop_app
echo "ok"
