# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced first by the end-to-end scripts that mount a second volume: re-runs
# the script in a mount namespace of its own (BX_E2E_NS=1), so that nobody
# else on the machine sees what it mounts. Gives loop_volume IMAGE FOLDER: an
# 8 MB ext4 image made at IMAGE and mounted at FOLDER; it fails without a
# namespace of our own, mkfs.ext4 or a loop device.
if [ -z "${BX_E2E_NS:-}" ] && command -v unshare >/dev/null 2>&1 && unshare -m true 2>/dev/null; then
  export BX_E2E_NS=1
  exec unshare -m bash "$0" "$@"
fi
loop_volume() {
  [ "${BX_E2E_NS:-}" = 1 ] && command -v mkfs.ext4 >/dev/null 2>&1 || return 1
  mkdir -p "$2"
  truncate -s 8M "$1"
  mkfs.ext4 -q "$1"
  mount -o loop "$1" "$2" 2>/dev/null
}
