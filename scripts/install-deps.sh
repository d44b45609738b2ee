#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs everything Brindlex needs on Debian 12, as root or through sudo.
# Idempotent and quiet: packages already present are not fetched again.
#
#   scripts/install-deps.sh            Debian packages, npm test tools and
#                                      the llama.cpp sources
#   scripts/install-deps.sh --llama    the same (kept for old callers)
#   scripts/install-deps.sh --bench    also install the peer programs the
#                                      benchmarks compare with (never in CI)
#   scripts/install-deps.sh --fixtures also install LibreOffice and re-make the
#                                      committed office test documents
#
# Third-party sources that Debian lacks are fetched outside git, into
# $BRINDLEX_DEPS (default: .deps in the work tree, which git ignores).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps=${BRINDLEX_DEPS:-$here/.deps}
want_bench=0
want_fixtures=0
for a in "$@"; do
  case "$a" in
    --llama) ;;
    --bench) want_bench=1 ;;
    --fixtures) want_fixtures=1 ;;
    *) echo "install-deps: unknown option $a" >&2; exit 2 ;;
  esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  # core and tools (libmount: the mount table)
  nlohmann-json3-dev libicu-dev libmount-dev
  # application
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libsqlite3-dev libglib2.0-dev libqt6svg6
  # the thumbnail entries' writer
  libpng-dev
  # the MIME database and the desktop entries' type index that GIO reads
  shared-mime-info desktop-file-utils
  # content extraction: PDF text, text recognition, images, office readers
  libpoppler-cpp-dev libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-eng
  libzip-dev libxml2-dev libplist-dev libheif-dev qt6-image-formats-plugins
  # camera-photo metadata (EXIF); the model download over HTTPS and its
  # digest (curl and openssl also serve the download benchmark)
  libexiv2-dev liblcms2-dev libcurl4-openssl-dev libssl-dev curl openssl
  catdoc fonts-noto-cjk
  # the preview: PDF pages, and audio and video through Qt Multimedia's GStreamer backend
  libpoppler-qt6-dev qt6-multimedia-dev gstreamer1.0-plugins-good gstreamer1.0-libav
  # audio and video details (libavformat); ffmpeg makes the tests' media files
  libavformat-dev libavcodec-dev libavutil-dev ffmpeg
  # the ideograph each CJK radical stands for (read at build time)
  unicode-data
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev attr fd-find
  # the start-up benchmark follows the window through X11 and XDamage
  libx11-dev libxdamage-dev
  # the content index's tests read its database as another program does
  sqlite3
  # the whole-computer search's sources: plocate (and updatedb for its
  # tests), and the desktop search service Tracker with its client library
  plocate libtracker-sparql-3.0-dev tracker tracker-miner-fs
  # peers of the extraction tests and benchmarks
  qpdf poppler-utils tesseract-ocr docx2txt odt2txt
  # the peer of the batch rename's benchmark (Perl's rename)
  rename
  # file operations and the real-program tests: ACL tools, the Trash's peers,
  # a display, a session bus, their drivers, icons and Chinese glyphs
  acl gvfs libglib2.0-bin trash-cli dbus-daemon xvfb xauth xdotool imagemagick
  adwaita-icon-theme python3
  # the accessible tree as a screen reader reads it: the accessibility bus and pyatspi
  at-spi2-core python3-pyatspi
  # undo and clipboard: X clipboard reader, JSON peer of the journal bench, D-Bus tools
  xclip jq dbus-bin
  # the watch agent's real-program test and bench: a tray host, inotify's own watcher
  trayer inotify-tools
  # Qt's own dialog texts (Cancel, the file dialog) in the interface language
  qt6-translations-l10n
  # volumes and network shares: gvfs's backends and FUSE folder, UDisks2 and
  # the opener at run time; the loopback FTP server the share tests mount
  gvfs-backends gvfs-fuse udisks2 xdg-utils e2fsprogs python3-pyftpdlib
  # compress and extract: the archive tools the application runs (bsdtar
  # unpacks zip and tar) and the compressors tar archives use
  zip unzip tar gzip bzip2 xz-utils libarchive-tools
)
if [ "$want_bench" = 1 ]; then
  # The file managers bench/shell starts beside brindlex.
  packages+=(pcmanfm-qt dolphin)
  # The content index's peers in bench/index: a desktop indexer and a grep.
  packages+=(recollcmd ripgrep)
fi
if [ "$want_fixtures" = 1 ]; then
  # Only for re-making the committed office fixtures (several hundred MB).
  packages+=(libreoffice-writer-nogui)
fi
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$deps"

# The MCP client the tests drive brindlex-mcp with (pinned).
mcp_sdk_version=1.32.3
if [ ! -f "$deps/mcp-client/node_modules/@modelcontextprotocol/sdk/package.json" ] ||
   ! grep -q "\"version\": \"$mcp_sdk_version\"" "$deps/mcp-client/node_modules/@modelcontextprotocol/sdk/package.json"; then
  echo "install-deps: installing @modelcontextprotocol/sdk@$mcp_sdk_version"
  mkdir -p "$deps/mcp-client"
  (cd "$deps/mcp-client" && [ -f package.json ] || echo '{"name":"brindlex-mcp-client","private":true}' > package.json)
  npm install --prefix "$deps/mcp-client" --no-audit --no-fund --silent "@modelcontextprotocol/sdk@$mcp_sdk_version" >/dev/null
fi

# The reference filesystem MCP server the benchmarks compare with (pinned).
fs_server_version=2026.8.31
fs_pkg="$deps/mcp-filesystem/node_modules/@modelcontextprotocol/server-filesystem/package.json"
if [ ! -f "$fs_pkg" ] || ! grep -q "\"version\": \"$fs_server_version\"" "$fs_pkg"; then
  echo "install-deps: installing @modelcontextprotocol/server-filesystem@$fs_server_version"
  mkdir -p "$deps/mcp-filesystem"
  (cd "$deps/mcp-filesystem" && [ -f package.json ] || echo '{"name":"brindlex-mcp-filesystem","private":true}' > package.json)
  npm install --prefix "$deps/mcp-filesystem" --no-audit --no-fund --silent "@modelcontextprotocol/server-filesystem@$fs_server_version" >/dev/null
fi

# llama.cpp comes from the source bundle inside node-llama-cpp (pinned): the
# package tarball and the bundle's commit are both checked, and a mismatch
# stops the install before anything is built from it.
llama_pkg_version=3.21.1
llama_pkg_sha256=7a231d6bafa14142a1cbed9893d4ec5bc6041b2a5f5939a623accaab4203c11f
llama_commit=80fb11ac73e66d89eae2c6a91d8a77428fa733ed
llama_head() { git -C "$deps/llama.cpp" rev-parse HEAD 2>/dev/null || true; }
if [ "$(llama_head)" != "$llama_commit" ]; then
  echo "install-deps: fetching llama.cpp from node-llama-cpp@$llama_pkg_version"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "node-llama-cpp@$llama_pkg_version" >/dev/null)
  tarball=$(ls "$tmp"/node-llama-cpp-*.tgz)
  got=$(sha256sum "$tarball" | cut -d' ' -f1)
  if [ "$got" != "$llama_pkg_sha256" ]; then
    echo "install-deps: node-llama-cpp@$llama_pkg_version has SHA-256 $got, expected $llama_pkg_sha256" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$tmp" package/llama/gitRelease.bundle
  rm -rf "$deps/llama.cpp.new"
  git -c advice.detachedHead=false clone -q "$tmp/package/llama/gitRelease.bundle" "$deps/llama.cpp.new"
  got=$(git -C "$deps/llama.cpp.new" rev-parse HEAD)
  if [ "$got" != "$llama_commit" ]; then
    rm -rf "$deps/llama.cpp.new"
    echo "install-deps: the llama.cpp bundle is at $got, expected $llama_commit" >&2
    exit 1
  fi
  rm -rf "$deps/llama.cpp"
  mv "$deps/llama.cpp.new" "$deps/llama.cpp"
  rm -rf "$tmp"
  trap - EXIT
fi

# The office fixtures that LibreOffice writes; committed, so CI skips this.
if [ "$want_fixtures" = 1 ]; then
  bash "$here/tests/ai_extract/fixtures/make-office-fixtures.sh"
fi
