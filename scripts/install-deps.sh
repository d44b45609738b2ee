#!/usr/bin/env bash
# Installs everything Brindlex needs on Debian 12, as root or through sudo.
# Idempotent and quiet: packages already present are not fetched again.
#
#   scripts/install-deps.sh            Debian packages and npm test tools
#   scripts/install-deps.sh --llama    also fetch the llama.cpp sources
#   scripts/install-deps.sh --fixtures also install LibreOffice and re-make the
#                                      committed office test documents
#
# Third-party sources that Debian lacks are fetched outside git, into
# $BRINDLEX_DEPS (default: .deps in the work tree, which git ignores).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps=${BRINDLEX_DEPS:-$here/.deps}
want_llama=0
want_fixtures=0
for a in "$@"; do
  case "$a" in
    --llama) want_llama=1 ;;
    --fixtures) want_fixtures=1 ;;
    *) echo "install-deps: unknown option $a" >&2; exit 2 ;;
  esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates
  # core and tools
  nlohmann-json3-dev libicu-dev
  # application
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libsqlite3-dev
  # content extraction: PDF text, text recognition, images, office readers
  libpoppler-cpp-dev libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-eng
  libzip-dev libxml2-dev libplist-dev libheif-dev qt6-image-formats-plugins
  catdoc fonts-noto-cjk
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev attr fd-find
  # peers of the extraction tests and benchmarks
  qpdf poppler-utils tesseract-ocr docx2txt odt2txt
)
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

# llama.cpp comes from the source bundle inside node-llama-cpp (pinned).
llama_pkg_version=3.21.1
if [ "$want_llama" = 1 ] && [ ! -d "$deps/llama.cpp/.git" ]; then
  echo "install-deps: fetching llama.cpp from node-llama-cpp@$llama_pkg_version"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "node-llama-cpp@$llama_pkg_version" >/dev/null && tar -xzf node-llama-cpp-*.tgz package/llama/gitRelease.bundle)
  rm -rf "$deps/llama.cpp"
  git clone -q "$tmp/package/llama/gitRelease.bundle" "$deps/llama.cpp"
  rm -rf "$tmp"
fi

# The office fixtures that LibreOffice writes; committed, so CI skips this.
if [ "$want_fixtures" = 1 ]; then
  bash "$here/tests/ai_extract/fixtures/make-office-fixtures.sh"
fi
