#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The "系统集成" page and the About window for real, as a new user meets
# them, with Brindlex's desktop entry installed beside another file manager
# that the system opens folders with:
#  - another program holds org.freedesktop.FileManager1: the switch makes
#    Brindlex the default (xdg-mime says so, the activation file is there)
#    and the page names the other holder; once it quits Brindlex takes the
#    name and the note goes;
#  - `xdg-open DIR` (the generic desktop) opens DIR in the running Brindlex
#    (the state dump);
#  - "交还给 Files" gives folders back (xdg-mime, the activation file);
#  - About: a click copies the diagnostic line (xclip), the label says
#    "已拷贝" and returns 1.5 s later; the links go to xdg-open (a shim on
#    PATH that logs its argument).
# Screenshots go to the third argument.
#   integration_e2e.sh <bin> <bx-fm1-owner> <shots>
set -euo pipefail

bin=$1
owner=$2
shots=$3
tools="xdotool import jq xclip xdg-mime xdg-open gdbus compare convert"
source "$(dirname "$0")/xsession.sh"
mkdir -p "$shots"

user_env "$tmp/u"
export LANGUAGE=zh_CN LANG=C.UTF-8
unset XDG_CURRENT_DESKTOP KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DESKTOP_SESSION
real_xdg_open=$(command -v xdg-open)

# The installed entries: ours and another file manager, the system's default.
data="$tmp/data"
mkdir -p "$data/applications"
cat >"$data/applications/brindlex.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Brindlex
Exec=$bin/brindlex %U
MimeType=inode/directory;
ENTRY
cat >"$data/applications/files.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Files
Exec=true %U
MimeType=inode/directory;
ENTRY
printf '[Default Applications]\ninode/directory=files.desktop;\n' >"$data/applications/mimeapps.list"
export XDG_DATA_DIRS="$data:/usr/local/share:/usr/share"
[ "$(xdg-mime query default inode/directory)" = files.desktop ] || fail "the fixture's default is not files.desktop"
activation="$XDG_DATA_HOME/dbus-1/services/org.freedesktop.FileManager1.service"

# The links of the About window land here.
mkdir -p "$tmp/shim"
cat >"$tmp/shim/xdg-open" <<SHIM
#!/bin/sh
printf '%s\n' "\$1" >>"$tmp/opened.log"
SHIM
chmod +x "$tmp/shim/xdg-open"

"$owner" >"$tmp/owner.out" &
owner_pid=$!
pids+=($owner_pid)
waitfor 50 grep -q owned "$tmp/owner.out" || fail "the other program did not take FileManager1"

dump="$tmp/dump.json"
# The first-run sheet has its own test (firstrun_e2e.sh): this one starts as a
# user who has been through it.
PATH="$tmp/shim:$PATH" "$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$HOME" &
app_pid=$!
pids+=($app_pid)
waitfor 100 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no main window"
wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
xdotool windowmove --sync "$wid" 0 0
xdotool windowfocus --sync "$wid"
sleep 1.5

xdotool key --clearmodifiers ctrl+comma
waitfor 50 xdotool search --onlyvisible --name "^设置$" >/dev/null || fail "Ctrl+, opened no settings window"
sid=$(xdotool search --onlyvisible --name "^设置$" | head -1)
xdotool windowmove --sync "$sid" 600 100
xdotool windowfocus --sync "$sid"
sleep 0.4
shot() { import -window "$sid" "$shots/$1.png"; }
click() { xdotool mousemove --window "$sid" "$1" "$2" click 1; sleep 0.5; }
mime_is() { [ "$(xdg-mime query default inode/directory)" = "$1" ]; }
holder_pid() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.FileManager1 2>/dev/null \
    | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}

# "系统集成", the fourth tab while "AI 协作" is hidden.
click 236 20
shot zh-1-installed-owner-running

# "设为默认文件管理器".
click 36 158
waitfor 50 mime_is brindlex.desktop || fail "the switch did not make xdg-mime answer brindlex.desktop"
[ -f "$activation" ] || fail "no activation file"
grep -q "inode/directory=brindlex.desktop" "$XDG_CONFIG_HOME/mimeapps.list" || fail "mimeapps.list: $(cat "$XDG_CONFIG_HOME/mimeapps.list")"
[ "$(holder_pid)" = "$owner_pid" ] || fail "FileManager1 is not the other program's"
sleep 1
shot zh-2-default-other-holder

# The other holder quits: the default takes the name; the page, shown
# again, has no note.
kill "$owner_pid"
waitfor 50 bash -c "[ \"\$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.FileManager1 2>/dev/null)\" = '(uint32 $app_pid,)' ]" \
  || fail "Brindlex did not take FileManager1 when it was freed: $(holder_pid)"
click 32 20
click 236 20
sleep 0.5
shot zh-3-default-own-holder

# A folder opened the way any program opens one.
folder="$tmp/opened-folder"
mkdir -p "$folder"
touch "$folder/inside.txt"
"$real_xdg_open" "$folder"
shown() { jq -e --arg f "$folder" '[.windows[] | .active.folder] | index($f) != null' "$dump" >/dev/null 2>&1; }
waitfor 100 shown || fail "xdg-open did not open the folder in the running Brindlex: $(jq -c '[.windows[] | .active.folder]' "$dump")"

# "交还给 Files".
xdotool windowraise "$sid"
xdotool windowfocus --sync "$sid"
sleep 0.4
shot zh-4-before-give-back
click 68 299
waitfor 50 mime_is files.desktop || fail "交还给 Files left xdg-mime answering $(xdg-mime query default inode/directory)"
[ ! -e "$activation" ] || fail "the activation file stayed"
shot zh-5-given-back

xdotool windowclose "$sid" 2>/dev/null || xdotool key --window "$sid" Escape

# About, from the "Brindlex" menu.
xdotool windowraise "$wid"
xdotool windowfocus --sync "$wid"
sleep 0.3
xdotool mousemove --window "$wid" 36 12 click 1
sleep 0.6
import -window root "$shots/zh-6-app-menu.png"
xdotool key --clearmodifiers Down Return
waitfor 50 xdotool search --onlyvisible --name "^关于 Brindlex$" >/dev/null || fail "the menu opened no About window"
aid=$(xdotool search --onlyvisible --name "^关于 Brindlex$" | head -1)
xdotool windowmove --sync "$aid" 700 100
xdotool windowraise "$aid"
xdotool windowfocus --sync "$aid"
sleep 0.5
geometry=$(xdotool getwindowgeometry "$aid" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "400x470" ] || fail "the About window is $geometry, not 400x470"
ashot() { import -window "$aid" "$shots/$1.png"; }
label() { convert "$shots/$1.png" -crop 380x26+10+360 +repage "$tmp/$1-label.png"; }
differs() { [ "$(compare -metric AE "$tmp/$1-label.png" "$tmp/$2-label.png" null: 2>&1 | cut -d' ' -f1)" != 0 ]; }
ashot zh-7-about
label zh-7-about

echo -n none | xclip -selection clipboard
xdotool mousemove --window "$aid" 200 373 click 1
sleep 0.3
ashot zh-8-about-copied
label zh-8-about-copied
line=$(xclip -o -selection clipboard)
grep -Eq '^ID ([0-9a-f]{8}|-) · v[^ ]+ \([^ ]+\) · Linux [0-9]+\.[0-9]+( · [^ ]+ [^ ]+)?$' <<<"$line" \
  || fail "the clipboard holds: $line"
[[ $line == "ID - "* ]] || fail "a new user's line shows an identifier: $line"
if jq -e 'has("telemetryDeviceID")' "$XDG_CONFIG_HOME/Brindlex/defaults.json" >/dev/null 2>&1; then
  fail "About made a device identifier"
fi
differs zh-7-about zh-8-about-copied || fail "the label did not change after the click"
sleep 1.9
ashot zh-9-about-returned
label zh-9-about-returned
differs zh-7-about zh-9-about-returned && fail "the label did not return to the line after 1.5 s"

# The links, to the shim's log: the site, the privacy page, the feedback
# mail with its subject, the notices file.
: >"$tmp/opened.log"
for x in 140 190 250; do xdotool mousemove --window "$aid" "$x" 348 click 1; sleep 0.4; done
xdotool mousemove --window "$aid" 200 321 click 1
waitfor 30 bash -c "[ \$(wc -l <'$tmp/opened.log') -ge 4 ]" || fail "the links opened: $(cat "$tmp/opened.log")"
mapfile -t opened <"$tmp/opened.log"
site=${opened[0]}
[[ $site == https://* ]] || fail "官网 opened ${opened[0]}"
[ "${opened[1]}" = "$site/privacy" ] || fail "隐私政策 opened ${opened[1]}"
subject=$(python3 -c 'import sys, urllib.parse as u; q = u.urlsplit(sys.argv[1]); print(q.scheme, u.parse_qs(q.query)["subject"][0])' "${opened[2]}")
[ "$subject" = "mailto Brindlex 反馈 v$("$bin/bx" --version 2>/dev/null | grep -Eo '[0-9]+\.[0-9]+\.[0-9]+' | head -1)" ] \
  || fail "反馈问题 opened ${opened[2]} ($subject)"
[[ ${opened[3]} == file://*/share/brindlex/THIRD-PARTY-NOTICES.md ]] || fail "the notices button opened ${opened[3]}"

echo "integration: the default taken with and without another holder, xdg-open, given back; About copied and its links"
