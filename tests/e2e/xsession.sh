# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end scripts after setting `tools` (the programs they
# need beyond Xvfb and dbus-run-session): skips (status 77) when one is
# missing, re-runs the script inside its own session bus, makes a temporary
# folder $tmp that is removed at exit together with every process in
# `pids`, and starts a private Xvfb with DISPLAY and QT_QPA_PLATFORM set.
# Gives fail MESSAGE, waitfor TENTHS COMMAND..., user_env ROOT,
# window_shown PREDICATE and accessibility_on.
for tool in Xvfb dbus-run-session $tools; do
  if ! command -v "$tool" >/dev/null 2>&1; then echo "skipped: $tool is not installed"; exit 77; fi
done
if [ -z "${BX_E2E_BUS:-}" ]; then
  export BX_E2E_BUS=1
  # The bus's services (the accessibility bus among them) start with the
  # bus's own environment: a runtime folder of this run's own keeps their
  # sockets apart from those of runs beside it, which would otherwise share
  # ~/.cache/at-spi/bus and take each other's place.
  # GIO's FUSE daemon, started by the bus, mounts that folder's "gvfs" and
  # may not be gone yet when the bus is: it is unmounted before the folder
  # goes, and a folder left behind never fails the test.
  run=$(mktemp -d)
  rc=0
  XDG_RUNTIME_DIR=$run dbus-run-session -- bash "$0" "$@" || rc=$?
  if mountpoint -q "$run/gvfs" 2>/dev/null; then
    fusermount3 -uz "$run/gvfs" 2>/dev/null || fusermount -uz "$run/gvfs" 2>/dev/null || umount -l "$run/gvfs" 2>/dev/null || true
  fi
  rm -rf "$run" 2>/dev/null || true
  exit "$rc"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"

Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$tmp/display" 2>/dev/null &
pids+=($!)
# Several servers starting at once on a busy machine try display after display.
waitfor 600 test -s "$tmp/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$tmp/display")"
export QT_QPA_PLATFORM=xcb

# One user: home, XDG folders, runtime folder and base folder.
user_env() {
  local root=$1
  mkdir -p "$root/home/.config" "$root/run" "$root/base"
  chmod 700 "$root/run"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share"
  export XDG_CACHE_HOME="$root/home/.cache" XDG_RUNTIME_DIR="$root/run" BRINDLEX_HOME="$root/base"
}

# Waits until the predicate given holds (the folder is listed) and the main
# window is on the screen; sets `wid` to it and focuses it.
window_shown() {
  waitfor 100 "$1" || fail "the window did not list the folder"
  waitfor 50 xdotool search --onlyvisible --name "Brindlex" >/dev/null || fail "no window on the X server"
  wid=$(xdotool search --onlyvisible --name "Brindlex" | head -1)
  xdotool windowfocus --sync "$wid"
}

# The accessibility bus (through which buttons are found by name), on and
# enabled before the program starts.
accessibility_on() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress >/dev/null ||
    fail "no accessibility bus"
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled "<true>" >/dev/null
}
