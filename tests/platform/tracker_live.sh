#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the live Tracker test: a private session bus (dbus-run-session), a
# temporary HOME, keyfile GSettings that name a fixture folder as the only
# one to index, and a private tracker-miner-fs-3 over it. The fixture lies
# in the build folder given as the second argument, or in /var/tmp when that
# folder is below /tmp (Tracker leaves folders under /tmp alone). Skips (77)
# when Tracker is not installed.
set -euo pipefail
tests=$1
place=$2
miner=/usr/libexec/tracker-miner-fs-3
for tool in dbus-run-session tracker3 "$miner"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
# The environment is set before the bus starts, so that a miner the bus
# activates sees the same temporary HOME and settings.
if [ -z "${BX_TRACKER_BUS:-}" ]; then
  tmp=$(mktemp -d)
  export BX_TRACKER_TMP=$tmp
  export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
  export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run" GSETTINGS_BACKEND=keyfile
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_RUNTIME_DIR" "$HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  # Tracker never indexes below /tmp, where a build folder may well be.
  case "$(realpath -m "$place")" in /tmp | /tmp/*) place=/var/tmp ;; esac
  fixture="$place/tracker-fixture-$$"
  export BX_TRACKER_FIXTURE=$fixture
  rm -rf "$fixture"
  mkdir -p "$fixture/sub"
  printf 'x\n' >"$fixture/sub/annual report.txt"
  printf 'x\n' >"$fixture/we\"ird}x\\name.txt"
  printf 'The tenant pays a penalty when the rent is late.\n' >"$fixture/lease.txt"
  cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<KEYS
[org/freedesktop/tracker/miner/files]
index-recursive-directories=['$fixture']
index-single-directories=@as []
initial-sleep=0
index-applications=false
KEYS
  export BX_TRACKER_BUS=1
  status=0
  dbus-run-session -- bash "$0" "$@" || status=$?
  rm -rf "$tmp" "$fixture"
  exit $status
fi
tmp=$BX_TRACKER_TMP
fixture=$BX_TRACKER_FIXTURE
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
"$miner" >"$tmp/miner.log" 2>&1 &
pid=$!
for ((i = 0; i < 50; i++)); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Tracker3.Miner.Files 2>/dev/null | grep -q true && break
  sleep 0.2
done
# Indexed once the text and the odd name are there.
indexed() {
  tracker3 sparql --dbus-service org.freedesktop.Tracker3.Miner.Files \
    -q "SELECT ?u WHERE { ?f nie:url ?u . ?ie nie:isStoredAs ?f ; fts:match 'penalty' }" 2>/dev/null | grep -q lease.txt &&
    tracker3 sparql --dbus-service org.freedesktop.Tracker3.Miner.Files \
      -q "SELECT ?u WHERE { ?f nfo:fileName ?n ; nie:url ?u . FILTER(CONTAINS(?n, 'name.txt')) }" 2>/dev/null | grep -q name.txt
}
for ((i = 0; i < 240; i++)); do
  indexed && break
  sleep 0.5
done
indexed || { echo "the miner did not index the fixture"; cat "$tmp/miner.log"; exit 1; }
BRINDLEX_TRACKER_LIVE_ROOT="$fixture" "$tests" --gtest_filter='TrackerLive.*'
