#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The brindlex program for real: a private Xvfb (-displayfd) and session bus
# (dbus-run-session), a temporary home, and requests from outside:
#  - FileManager1.ShowItems over gdbus selects the file (seen in the state dump),
#    opens the folder of a missing file selecting nothing, and selects a
#    folder in its parent;
#  - "brindlex --reveal" and "bx reveal" reach the first instance and exit 0,
#    and a plain second launch only raises the window;
#  - an instance with its own runtime folder leaves the bus name alone, and
#    takes it when it is the default file manager and the owner quits;
#  - SIGTERM ends the program with status 0 within 5 s, clean, with the
#    session saved; after SIGKILL the next start records one unclean exit.
# Screenshots of the screen go to the folder given as the second argument.
set -euo pipefail

bin=$1
shots=$2
tools="gdbus xdotool import jq"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u1"
folder="$tmp/files"
mkdir -p "$folder"
touch "$folder/a.txt" "$folder/b.txt" "$folder/c.txt"
dump="$tmp/dump.json"
app="$XDG_DATA_HOME/Brindlex"

start_app() {
  "$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -BrindlexStateDump "$dump" "$@" &
  apppid=$!
  pids+=($apppid)
}
selected() { grep -q "\"selection\":\[\"$folder/$1\"\]" "$dump" 2>/dev/null; }
shown() { grep -q "\"active\":{\"folder\":\"$folder\"" "$dump" 2>/dev/null && grep -q '"phase":"loaded"' "$dump"; }
owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner org.freedesktop.FileManager1 2>/dev/null || echo none
}

start_app "$folder"
waitfor 100 shown || fail "the window did not show the folder"
waitfor 50 xdotool search --name "Brindlex" >/dev/null || fail "no window on the X server"
waitfor 50 test "$(owner)" != none || fail "FileManager1 was not taken"
import -window root "$shots/01-started.png"

gdbus call --session --dest org.freedesktop.FileManager1 --object-path /org/freedesktop/FileManager1 \
  --method org.freedesktop.FileManager1.ShowItems "['file://$folder/a.txt']" "" >/dev/null
waitfor 50 selected a.txt || fail "ShowItems did not select a.txt"
import -window root "$shots/02-show-items.png"

show_items() {
  gdbus call --session --dest org.freedesktop.FileManager1 --object-path /org/freedesktop/FileManager1 \
    --method org.freedesktop.FileManager1.ShowItems "$1" "" >/dev/null
}
# the active pane of the first window shows folder $1 with selection $2 (JSON)
active_is() {
  jq -e --arg f "$1" --argjson s "$2" '.windows[0].active | .folder == $f and .selection == $s and .phase == "loaded"' \
    "$dump" >/dev/null 2>&1
}
mkdir -p "$folder/sub"
show_items "['file://$folder/sub/gone.txt']"
waitfor 50 active_is "$folder/sub" '[]' || fail "ShowItems of a missing file did not open its folder"
show_items "['file://$folder/sub']"
waitfor 50 active_is "$folder" "[\"$folder/sub\"]" || fail "ShowItems of a folder did not select it in its parent"
rmdir "$folder/sub"

"$bin/brindlex" --reveal "$folder/b.txt" || fail "brindlex --reveal did not exit 0"
waitfor 50 selected b.txt || fail "--reveal did not select b.txt"

# bx reveals inside an authorised workspace.
printf '[{"id":"files","name":"files","path":"%s","createdAt":"2026-01-01T00:00:00Z"}]\n' "$folder" \
  >"$BRINDLEX_HOME/workspaces.json"
"$bin/bx" reveal "$folder/c.txt" >/dev/null || fail "bx reveal did not exit 0"
waitfor 50 selected c.txt || fail "bx reveal did not select c.txt"
import -window root "$shots/03-revealed.png"

# A plain second launch reopens: the visible window is raised, none added.
"$bin/brindlex" || fail "a second launch did not exit 0"
sleep 0.3
grep -q '"windows":\[{.*},{' "$dump" && fail "a second launch opened another window"

# A second user's instance (its own runtime folder) runs, but the name stays.
before=$(owner)
(
  user_env "$tmp/u2"
  exec "$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -BrindlexStateDump "$tmp/dump2.json"
) &
other=$!
pids+=($other)
waitfor 100 test -s "$tmp/dump2.json" || fail "the second instance did not start"
[ "$(owner)" = "$before" ] || fail "the second instance took the bus name"
kill -TERM "$other"
wait "$other" || fail "the second instance did not end with status 0"

# A new window through the keyboard.
# (No window manager runs, so the window is focused directly.)
wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+n
waitfor 50 grep -q '"windows":\[{.*},{' "$dump" || fail "Ctrl+N opened no second window"
import -window root "$shots/04-two-windows.png"

# SIGTERM: exit 0 within 5 s, no "running", the session saved.
kill -TERM "$apppid"
for ((i = 0; i < 50; i++)); do kill -0 "$apppid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$apppid" 2>/dev/null && fail "still running 5 s after SIGTERM"
wait "$apppid" || fail "SIGTERM did not end with status 0"
[ ! -e "$app/running" ] || fail "\"running\" left after SIGTERM"
grep -q "$folder" "$BRINDLEX_HOME/session.json" || fail "session.json does not hold the folder"

# The next start finds a clean run; after a SIGKILL the one after finds one unclean exit.
rm -f "$dump"
start_app
waitfor 100 shown || fail "the session did not come back"
[ ! -e "$app/crash-logs/unclean-exits.log" ] || fail "a clean run was counted as unclean"
kill -KILL "$apppid"
wait "$apppid" 2>/dev/null || true
rm -f "$dump"
start_app
waitfor 100 shown || fail "no start after SIGKILL"
[ "$(wc -l <"$app/crash-logs/unclean-exits.log")" = 1 ] || fail "not one unclean line after SIGKILL"
import -window root "$shots/05-restarted.png"

# A second instance that is the default file manager takes the name when
# its owner quits.
waitfor 50 test "$(owner)" != none || fail "the restarted program did not take the name"
(
  user_env "$tmp/u3"
  mkdir -p "$XDG_DATA_HOME/applications"
  cp "$(dirname "$0")/../../resources/brindlex.desktop" "$XDG_DATA_HOME/applications/brindlex.desktop"
  printf '[Default Applications]\ninode/directory=brindlex.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
  exec "$bin/brindlex" -onboardingCompleted YES -autoModelTried YES -BrindlexStateDump "$tmp/dump3.json"
) &
third=$!
pids+=($third)
waitfor 100 test -s "$tmp/dump3.json" || fail "the default instance did not start"
first_owner=$(owner)
kill -TERM "$apppid"
wait "$apppid" || fail "the last SIGTERM did not end with status 0"
waitfor 50 bash -c "o=\$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetNameOwner org.freedesktop.FileManager1 2>/dev/null) && [ \"\$o\" != \"$first_owner\" ]" ||
  fail "the default instance did not take the freed name"
show_items "['file://$folder/b.txt']"
waitfor 50 grep -q "\"selection\":\[\"$folder/b.txt\"\]" "$tmp/dump3.json" || fail "the new owner did not show the item"
kill -TERM "$third"
wait "$third" || fail "the default instance did not end with status 0"
echo "e2e: all checks passed; screenshots in $shots"
