#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The settings window for real, as a new user meets it: Ctrl+, opens it;
# the content index's switch starts it on the download folder, and its
# clear, confirmed, empties it with the switch still on; the General
# page's last switch shows the "AI 协作" tab; a habit picked on
# "使用习惯" is in defaults.json; a workspace added
# through Qt's own folder dialog is in workspaces.json, in `bx roots` at
# once and in the next answer of a brindlex-mcp started before; "移除"
# withdraws it from `bx context`; "复制 MCP 配置" puts the five lines on the
# clipboard, and the MCP SDK client started with their command lists the
# six tools; "智能助手" shows the local brain, "系统集成" (Brindlex not
# installed here) its note, and "探索" the programs. Then
# On the General page (its controls found over AT-SPI and scrolled into
# view): the pre-read switch writes preReadEnabled; the watcher's switch
# writes agentEnabled, and a folder added through Qt's folder dialog is
# in watchedFolderPaths and in the list.
# English, every tab. Screenshots of every tab in both
# languages go to the second argument.
#   settings_e2e.sh <bin> <shots> [<node> <mcp-client folder> <mcp_client_test.mjs>]
set -euo pipefail

bin=$1
shots=$2
node=${3:-}
clientDir=${4:-}
clientTest=${5:-}
tools="xdotool import jq xclip"
source "$(dirname "$0")/xsession.sh"
here=$(dirname "$0")
mkdir -p "$shots"

user_env "$tmp/u"
accessibility_on
export LANGUAGE=zh_CN LANG=C.UTF-8
# ASCII: xdotool types other characters through remapped keys, which a
# busy X server can lose.
ws="$tmp/u/home/shared-work"
mkdir -p "$ws/docs"
# A download folder with text in it: the content index's default folder.
mkdir -p "$HOME/Downloads"
for i in 1 2 3; do echo "note $i for the content index" >"$HOME/Downloads/note$i.txt"; done

# A server the way an outside AI starts it, before anything is authorised.
mkfifo "$tmp/mcp.in"
"$bin/brindlex-mcp" <"$tmp/mcp.in" >"$tmp/mcp.out" 2>/dev/null &
pids+=($!)
exec 7>"$tmp/mcp.in"
echo '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}}' >&7
waitfor 50 grep -q '"id":1' "$tmp/mcp.out" || fail "brindlex-mcp did not answer initialize"

# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
"$bin/brindlex" -onboardingCompleted YES "$HOME" &
pids+=($!)
waitfor 100 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no main window"
wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
xdotool windowfocus --sync "$wid"
sleep 1.5

xdotool key --clearmodifiers ctrl+comma
waitfor 50 xdotool search --onlyvisible --name "^设置$" >/dev/null || fail "Ctrl+, opened no settings window"
sid=$(xdotool search --onlyvisible --name "^设置$" | head -1)
xdotool windowmove --sync "$sid" 100 100
xdotool windowfocus --sync "$sid"
geometry=$(xdotool getwindowgeometry "$sid" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "660x560" ] || fail "the settings window is $geometry, not 660x560"
sleep 0.4
# Checks waitfor repeats: each reads the file again.
default_is() { [ "$(jq -r ".$1" "$XDG_CONFIG_HOME/Brindlex/defaults.json" 2>/dev/null)" = "$2" ]; }
first_workspace_is() { [ "$(jq -r '.[0].path // empty' "$BRINDLEX_HOME/workspaces.json" 2>/dev/null)" = "$1" ]; }
workspace_count_is() { [ "$(jq length "$BRINDLEX_HOME/workspaces.json" 2>/dev/null)" = "$1" ]; }
shot() { import -window "$sid" "$shots/$1.png"; }
# A click on the scroll bar's track below (above) its handle pages down (up).
scroll_down() { for _ in $(seq 1 "$1"); do xdotool mousemove --window "$sid" 650 480 click 1; done; sleep 0.3; }
scroll_up() { for _ in $(seq 1 "$1"); do xdotool mousemove --window "$sid" 650 70 click 1; done; sleep 0.3; }
click() { xdotool mousemove --window "$sid" "$1" "$2" click 1; sleep 0.4; }
# The wheel over the scroll bar (never over a picker, which the wheel would
# change) to the page's bottom or top.
to_end() {
  xdotool mousemove --window "$sid" 645 300
  for _ in $(seq 1 40); do xdotool click "$1"; done
  sleep 0.3
}
# A control of the page by its name: scrolled (the wheel over the scroll
# bar) until its centre is inside the page, then clicked.
press() {
  local at x y
  for _ in $(seq 1 60); do
    # The accessibility bus may still be coming up: ask again.
    at=$(/usr/bin/python3 "$here/atspibutton.py" Brindlex "$1" 10 2>/dev/null) || { sleep 1; continue; }
    read -r x y <<<"$at"
    eval "$(xdotool getwindowgeometry --shell "$sid")"
    if [ "$y" -lt $((Y + 60)) ]; then
      xdotool mousemove --window "$sid" 645 300 click 4
    elif [ "$y" -gt $((Y + HEIGHT - 30)) ]; then
      xdotool mousemove --window "$sid" 645 300 click 5
    else
      xdotool mousemove "$x" "$y" click 1
      sleep 0.4
      return
    fi
    sleep 0.1
  done
  fail "no control named $1 came into view"
}
# Qt's folder dialog titled $1 (screenshots named from $3): the path $2
# typed into its folder field, Return until the check after them holds
# (the field's completion list may take the first Return on a busy machine).
choose_folder() {
  local title=$1 path=$2 name=$3 did
  shift 3
  waitfor 50 xdotool search --onlyvisible --name "^$title$" >/dev/null || fail "no folder dialog $title opened"
  did=$(xdotool search --onlyvisible --name "^$title$" | head -1)
  xdotool windowfocus --sync "$did"
  sleep 0.5
  import -window "$did" "$shots/$name-dialog.png"
  xdotool mousemove --window "$did" 290 359 click 1
  sleep 0.2
  xdotool type --delay 20 "$path"
  sleep 0.5
  import -window "$did" "$shots/$name-typed.png"
  for _ in 1 2 3; do
    xdotool key --clearmodifiers Return
    waitfor 30 "$@" && break
    xdotool search --onlyvisible --name "^$title$" >/dev/null || break
  done
}
shot zh-1-general-top

# "建立本地内容索引": the index starts on its default folder and finishes a
# pass; "清除本地索引数据…" asks, and its destructive choice empties the
# index without a restart; then off again.
has_key() { jq -e "has(\"$1\")" "$XDG_CONFIG_HOME/Brindlex/defaults.json" >/dev/null 2>&1; }
# The switch (its label given): on, a pass to its end; off.
index_on() {
  press "$1"
  waitfor 30 default_is contentIndexEnabled true || fail "the index switch did not write contentIndexEnabled"
  waitfor 100 has_key contentIndexLastIndexedAt || fail "no indexing pass ended: $(cat "$XDG_CONFIG_HOME/Brindlex/defaults.json")"
  sleep 0.3
}
index_off() {
  press "$1"
  waitfor 30 default_is contentIndexEnabled false || fail "the index switch did not turn it off"
  sleep 0.3
}
index_on 建立本地内容索引
shot zh-1-index-on
press 清除本地索引数据…
waitfor 50 xdotool search --onlyvisible --name "^清除本地索引数据？$" >/dev/null || fail "清除本地索引数据… asked nothing"
cid=$(xdotool search --onlyvisible --name "^清除本地索引数据？$" | head -1)
xdotool windowfocus --sync "$cid"
sleep 0.4
import -window "$cid" "$shots/zh-1-index-clear-confirm.png"
xdotool mousemove --window "$cid" 70 141 click 1
waitfor 50 bash -c "! xdotool search --onlyvisible --name '^清除本地索引数据？$' >/dev/null" || fail "the confirmation stayed open"
# Cleared: the last-indexed date is gone, the switch still on, no pass
# started by itself.
waitfor 50 bash -c "! jq -e 'has(\"contentIndexLastIndexedAt\")' '$XDG_CONFIG_HOME/Brindlex/defaults.json' >/dev/null" \
  || fail "the clear did not empty the index: $(cat "$XDG_CONFIG_HOME/Brindlex/defaults.json")"
default_is contentIndexEnabled true || fail "the clear switched the index off"
sleep 1
has_key contentIndexLastIndexedAt && fail "a pass started by itself after the clear"
xdotool windowfocus --sync "$sid"
shot zh-1-index-cleared
index_off 建立本地内容索引
# The pre-read switch, off for a new user.
default_is preReadEnabled null || fail "a new user has preReadEnabled set"
press 进入文件夹时后台预读，点文件即出建议
waitfor 30 default_is preReadEnabled true || fail "the pre-read switch did not write preReadEnabled"
shot zh-1-preread-on
# The watcher: its switch, then a folder added through Qt's folder dialog.
watched="$HOME/inbox"
mkdir -p "$watched"
press "启用后台盯梢，盯着 Downloads / Desktop"
waitfor 30 default_is agentEnabled true || fail "the watcher switch did not write agentEnabled"
press 添加文件夹…
watched_has() { jq -e --arg p "$watched" '.watchedFolderPaths | index($p)' "$XDG_CONFIG_HOME/Brindlex/defaults.json" >/dev/null 2>&1; }
choose_folder 添加盯梢的文件夹 "$watched" zh-1-watch-folder watched_has
waitfor 20 watched_has || fail "watchedFolderPaths does not hold the folder: $(cat "$XDG_CONFIG_HOME/Brindlex/defaults.json")"
xdotool windowfocus --sync "$sid"
sleep 0.5
shot zh-1-watcher-added
to_end 5
shot zh-2-general-bottom

# The page's last switch, at the bottom: "显示 AI 协作（实验性）".
click 40 497
waitfor 30 default_is showAICollaboration true \
  || fail "the switch did not write showAICollaboration: $(cat "$XDG_CONFIG_HOME/Brindlex/defaults.json")"
click 92 20
shot zh-3-habits
# A habit: the size unit, 1024.
click 360 305
xdotool key --clearmodifiers Down Return
waitfor 30 default_is habitSizeUnit 1024 || fail "the size unit was not stored: $(cat "$XDG_CONFIG_HOME/Brindlex/defaults.json")"
click 160 20
shot zh-3-assistant
# "高级（可选）": the address of a fake server typed, "检测", its models.
click 86 247
shot zh-3-assistant-advanced
/usr/bin/python3 "$(dirname "$0")/../support/fakeollama.py" --log "$tmp/ollama.jsonl" \
  --models '[{"name": "llama3:8b"}, {"name": "qwen2.5:14b"}]' >"$tmp/ollama.port" &
pids+=($!)
waitfor 50 test -s "$tmp/ollama.port" || fail "the fake Ollama server did not start"
endpoint="http://127.0.0.1:$(head -1 "$tmp/ollama.port")"
click 286 278
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$endpoint"
waitfor 30 default_is ollamaEndpoint "$endpoint" || fail "the address was not stored: $(cat "$XDG_CONFIG_HOME/Brindlex/defaults.json")"
click 590 278
waitfor 30 grep -q '"path": "/api/tags"' "$tmp/ollama.jsonl" || fail "检测 asked the server nothing"
sleep 0.5
shot zh-3-assistant-connected
# The server's first model, chosen in the picker, is what naming asks for.
click 345 300
xdotool key --clearmodifiers Home Return
waitfor 30 default_is preferredModel "llama3:8b" || fail "the model was not stored: $(cat "$XDG_CONFIG_HOME/Brindlex/defaults.json")"
click 232 20
shot zh-3-collaboration

# "添加工作区…": Qt's folder dialog, the path typed, Return.
click 490 183
choose_folder 授权工作区 "$ws" zh-4-folder first_workspace_is "$ws"
waitfor 20 first_workspace_is "$ws" \
  || fail "workspaces.json does not hold the folder: $(cat "$BRINDLEX_HOME/workspaces.json" 2>/dev/null)"
"$bin/bx" roots --json | jq -e --arg p "$ws" '.workspaces | map(.path) | index($p) != null' >/dev/null || fail "bx roots does not list it"
echo '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"brindlex_list_workspaces","arguments":{}}}' >&7
waitfor 50 grep -q '"id":2' "$tmp/mcp.out" || fail "brindlex-mcp did not answer"
# The answer is JSON text inside JSON: "/" may come escaped.
grep '"id":2' "$tmp/mcp.out" | tr -d '\\' | grep -qF "$ws" || fail "the running brindlex-mcp does not list it: $(grep '"id":2' "$tmp/mcp.out")"
"$bin/bx" context "$ws" --json >/dev/null || fail "bx context fails inside the workspace"
sleep 0.3
shot zh-5-workspace-added

# "移除" on its row.
click 600 213
waitfor 30 workspace_count_is 0 || fail "移除 did not withdraw the workspace"
if out=$("$bin/bx" context "$ws" 2>&1); then fail "bx context still works after 移除"; fi
grep -q "目录不在已授权工作区内" <<<"$out" || fail "bx context says: $out"
shot zh-6-workspace-removed

# "复制 MCP 配置".
scroll_down 4
shot zh-7-collaboration-bottom
click 73 361
config=$(xclip -o -selection clipboard)
[ "$(wc -l <<<"$config")" = 5 ] || fail "the clipboard holds: $config"
command=$(jq -r '.mcpServers.brindlex.command' <<<"$config")
[ -x "$command" ] || fail "the configuration names no program: $command"
if [ -x "$node" ] && [ -n "$clientDir" ]; then
  NODE_PATH="$clientDir/node_modules" "$node" "$clientTest" "$command" "$bin/bx" "$clientDir" >"$tmp/sdk.log" 2>&1 \
    || fail "the MCP SDK client with the copied command: $(tail -5 "$tmp/sdk.log")"
fi

click 300 20
shot zh-8-integration
click 360 20
shot zh-9-explore

# English: the language picker of the General page.
click 30 20
to_end 4
click 97 83
xdotool key --clearmodifiers Down Down Return
waitfor 30 default_is appLanguageOverride en \
  || fail "English was not stored"
waitfor 30 xdotool search --onlyvisible --name "^Settings$" >/dev/null || fail "the window did not switch to English"
sleep 0.5
shot en-1-general-top
scroll_down 1
shot en-1-general-paged
scroll_down 1
shot en-1-general-paged-2
to_end 5
shot en-2-general-bottom
click 110 20
shot en-3-habits
click 190 20
shot en-3-assistant
click 295 20
shot en-4-collaboration
scroll_down 4
shot en-5-collaboration-bottom
click 403 20
shot en-6-integration
click 483 20
shot en-7-explore
echo "settings: every tab in both languages, a workspace added and removed, the configuration copied"
