#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Applications place, the navigation buttons and the status bar for
# real, under a private Xvfb and session bus with no window manager, started
# as a new user does (a fresh home, no defaults given):
#  - an applications folder of the data folders lists its application by its
#    Name (the Chinese one under zh_CN) and leaves out the Hidden and the
#    NoDisplay entries; typing the start of the name's pinyin selects it and
#    Return starts it (the entry's program writes a file);
#  - in the pane's navigation row the disabled forward button is drawn
#    faint and the enabled up and reload buttons dark (read from the screen);
#  - the message of a broken link opened is the status (look at the
#    screenshot: the bar's own items give way to it, and what still does not
#    fit ends in an ellipsis).
# Screenshots go to the second argument; look at them.
set -euo pipefail

bin=$1
shots=$2
tools="xdotool import convert python3"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u"
share="$tmp/share"
apps="$share/applications"
mkdir -p "$apps" "$HOME/docs"
export XDG_DATA_DIRS="$share:/usr/local/share:/usr/share"
started="$tmp/started"
cat >"$tmp/record.sh" <<EOF
#!/bin/sh
echo "\$@" > "$started"
EOF
chmod +x "$tmp/record.sh"
entry() { printf '[Desktop Entry]\nType=Application\n%s\n' "$2" >"$apps/$1"; }
entry org.bx.Recorder.desktop "Name=Recorder
Name[zh_CN]=记录器
Icon=utilities-terminal
Exec=$tmp/record.sh --started"
entry hidden.desktop "Name=Hidden entry
Hidden=true
Exec=true"
entry quiet.desktop "Name=Quiet entry
NoDisplay=true
Exec=true"
ln -s "$HOME/gone" "$HOME/docs/broken link to a big movie that went away.mkv"
dump="$tmp/dump.json"

# Reads the dump's active pane: "folder", "items" (one a line) or "status".
query() {
  python3 - "$dump" "$1" <<'PY'
import json, sys
w = json.load(open(sys.argv[1]))["windows"][0]
what = sys.argv[2]
if what == "folder": print(w["active"]["folder"])
elif what == "items": print("\n".join(w["active"]["items"]))
elif what == "selection": print("\n".join(w["active"]["selection"]))
elif what == "status": print(w["status"])
PY
}
is() { [ "$(query "$2" 2>/dev/null)" = "$1" ]; }
loaded() { grep -q '"phase":"loaded"' "$dump" 2>/dev/null && is "$1" folder; }
shot() { sleep 0.4; import -window root "$shots/$1.png"; }

# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
LANGUAGE=zh_CN "$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$apps" &
pids+=($!)
waitfor 100 loaded "$apps" || fail "the window did not list $apps"
waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
xdotool windowfocus --sync "$wid"
sleep 1.2
shot places-1-applications

items=$(query items)
grep -qx "org.bx.Recorder.desktop" <<<"$items" || fail "the application is not listed: $items"
for gone in hidden.desktop quiet.desktop; do
  ! grep -qx "$gone" <<<"$items" || fail "$gone is listed though no menu shows it"
done

# The pinyin of 记录器 selects it: the table goes by the shown name.
xdotool mousemove --window "$wid" 400 400 click 1
xdotool type --delay 80 "jilu"
waitfor 50 is "$apps/org.bx.Recorder.desktop" selection || fail "typing the shown name's pinyin did not select it"
xdotool key --clearmodifiers Return
waitfor 50 test -s "$started" || fail "Return on the application did not start it"
[ "$(cat "$started")" = "--started" ] || fail "the application started with: $(cat "$started")"
is "$apps" folder || fail "starting the application changed the folder"

# Into docs by the address field: back is enabled, forward is not.
xdotool key --clearmodifiers ctrl+l
sleep 0.3
xdotool type --delay 40 "$HOME/docs"
xdotool key --clearmodifiers Return
waitfor 50 loaded "$HOME/docs" || fail "the address field did not enter docs"
xdotool key --clearmodifiers Escape
sleep 0.5
shot places-2-buttons

# The four navigation buttons sit left in the pane's navigation row: the
# darkest pixel of each glyph, from left to right (back, forward, up,
# reload). Enabled ones are dark, the disabled forward button faint.
convert "$shots/places-2-buttons.png" -crop 140x26+164+68 +repage -colorspace Gray -depth 8 "$tmp/nav.pgm"
python3 - "$tmp/nav.pgm" <<'PY' || fail "the navigation buttons do not read as enabled and disabled"
import sys
data = open(sys.argv[1], "rb").read()
# P5 header: magic, width, height, maximum, then the bytes.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    fields.append(data[start:pos])
pos += 1
w, h = int(fields[1]), int(fields[2])
px = data[pos:pos + w * h]
background = max(px)
columns = [min(px[y * w + x] for y in range(h)) for x in range(w)]
glyphs, inside = [], False
for x, v in enumerate(columns):
    ink = v < background - 25
    if ink and not inside: glyphs.append(v)
    elif ink: glyphs[-1] = min(glyphs[-1], v)
    inside = ink
print("darkest of each glyph:", glyphs)
if len(glyphs) < 4: sys.exit("fewer than four glyphs")
back, forward, up, reload = glyphs[:4]
for name, v in (("back", back), ("up", up), ("reload", reload)):
    if v > 110: sys.exit(name + " looks disabled")
if forward < 150: sys.exit("forward looks enabled")
PY

# A broken link opened: its message in the status bar.
xdotool mousemove --window "$wid" 300 136 click 1
waitfor 50 is "$HOME/docs/broken link to a big movie that went away.mkv" selection || fail "the link was not selected"
xdotool key --clearmodifiers Return
message="无法打开「broken link to a big movie that went away.mkv」：链接的目标已不存在"
waitfor 50 is "$message" status || fail "no message for the broken link: $(query status)"
shot places-3-status
echo "applications, buttons and status bar: as expected"
