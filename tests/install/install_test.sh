#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed tree, not the build tree: installs the build into a
# temporary prefix (cmake --install BUILD --prefix TMP) and runs what was
# installed, from there, with a fresh home:
#  - brindlex --version and bx --version print their versions;
#  - brindlex-mcp answers "initialize";
#  - every program the installed programs start is installed beside them,
#    and the content, preview and model modules in the library folder, where
#    they look for them;
#  - the installed brindlex finds the test model ready: its model check
#    child (brindlex-modelcheck, beside it) loads the file.
#  - a program in the installed bin finds the installed content module, and
#    loads the test model through the installed model module;
# Arguments: the cmake program, the build tree, the test-model writer, the
# content probe (tests/platform/probe), the model probe (tests/ai/probe).
set -euo pipefail

cmake=$1
build=$2
writemodel=$3
contentprobe=$4
modelprobe=$5
source "$(dirname "$0")/../support/scratch.sh"

prefix="$tmp/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
bin="$prefix/bin"
for program in brindlex bx brindlex-mcp brindlex-modelcheck; do
  [ -x "$bin/$program" ] || fail "$program is not installed"
done
[ -f "$prefix/share/brindlex/en.lproj/Localizable.strings" ] || fail "the English table is not installed"
# The content, preview, model, statistics, desktop search and office reader modules, opened on first use from the
# library folder beside bin.
for name in brindlex-content.so brindlex-preview.so brindlex-model.so brindlex-telemetry.so brindlex-tracker.so brindlex-office.so; do
  module=$(find "$prefix" -name "$name" -path '*/lib*/brindlex/*' | head -1)
  [ -n "$module" ] || fail "$name is not installed in a library folder"
  ! ldd "$module" | grep -q "not found" || fail "the installed $name misses libraries: $(ldd "$module" | grep "not found")"
done
cp "$contentprobe" "$prefix/bin/content_probe"
probed=$("$prefix/bin/content_probe" 2>&1)
[[ "$probed" == *"answer 1"* && "$probed" == *"after 1"* ]] || fail "a program in the installed bin does not open the content module: $probed"
[[ "$probed" == *"tracker 1"* && "$probed" == *"office 1"* ]] || fail "a program in the installed bin does not open the desktop search or office reader module: $probed"
rm "$prefix/bin/content_probe"
[ -f "$prefix/share/brindlex/THIRD-PARTY-NOTICES.md" ] || fail "the notices file is not installed"

mkdir -p "$tmp/home" "$tmp/run" "$tmp/base"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run" BRINDLEX_HOME="$tmp/base"
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 LANGUAGE=en QT_QPA_PLATFORM=offscreen
# Nothing of the build tree on the way.
export PATH=/usr/bin:/bin
cd "$tmp"

version=$("$bin/brindlex" --version) || fail "brindlex --version failed"
[[ "$version" == "Brindlex "[0-9]* ]] || fail "brindlex --version printed '$version'"
help=$("$bin/brindlex" --help) || fail "brindlex --help failed"
[[ "$help" == "Usage: brindlex"* ]] || fail "brindlex --help printed '$help'"
bxversion=$("$bin/bx" --version) || fail "bx --version failed"
[[ "$bxversion" == "bx "[0-9]* ]] || fail "bx --version printed '$bxversion'"
bxhelp=$("$bin/bx" --help) || fail "bx --help failed"
[[ "$bxhelp" == "Brindlex local collaboration tool (bx)"* ]] || fail "the installed bx has no English table: '$bxhelp'"

request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"install-test","version":"1"}}}'
answer=$(printf '%s\n' "$request" | timeout 20 "$bin/brindlex-mcp" | head -1) || true
[[ "$answer" == *'"id":1'* && "$answer" == *'"serverInfo"'* ]] || fail "brindlex-mcp did not answer initialize: '$answer'"

# The test model where the application looks for its models.
models="$XDG_DATA_HOME/Brindlex/models"
mkdir -p "$models" "$tmp/files"
"$writemodel" "$models/Qwen3-1.7B-Q4_K_M.gguf" || fail "the test model was not written"
"$bin/brindlex-modelcheck" "$models/Qwen3-1.7B-Q4_K_M.gguf" || fail "the installed model check does not load the test model"
cp "$modelprobe" "$bin/model_probe"
probed=$("$bin/model_probe" "$models/Qwen3-1.7B-Q4_K_M.gguf" "$bin/brindlex-modelcheck" 2>&1)
[[ "$probed" == *"loaded 1"* && "$probed" == *"after 1"* ]] || fail "a program in the installed bin does not load the model through the model module: $probed"
rm "$bin/model_probe"
dump="$tmp/dump.json"
"$bin/brindlex" -onboardingCompleted YES -BrindlexStateDump "$dump" "$tmp/files" >"$tmp/app.log" 2>&1 &
pids+=($!)
brain() { grep -o '"brain":"[a-zA-Z]*"' "$dump" 2>/dev/null | head -1; }
settled() { local b; b=$(brain); [ -n "$b" ] && [ "$b" != '"brain":"preparing"' ]; }
waitfor 600 settled || fail "the installed brindlex never settled its readiness ($(brain))"
[ "$(brain)" = '"brain":"ready"' ] || fail "the installed brindlex says $(brain) with a model that loads"
echo "installed tree: programs run, the model loads"
