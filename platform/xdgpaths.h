// SPDX-License-Identifier: GPL-3.0-or-later
// XDG base folders, the user folders, the application's own folder and the
// running executable's location.
//
// Invariants:
//  - every value is computed from the environment at each call, so tests can
//    point HOME and the XDG_* variables at temporary folders;
//  - a variable that is unset, empty or relative means the XDG default;
//  - nothing here creates a folder, except ensureAppFolder() and
//    privateTempFolder(), which say so.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// $HOME when set and absolute, else the home folder of the user database
// (getpwuid_r), else "/".
std::filesystem::path homeFolder();

// $XDG_DATA_HOME, default ~/.local/share.
std::filesystem::path xdgDataHome();
// $XDG_CONFIG_HOME, default ~/.config.
std::filesystem::path xdgConfigHome();
// $XDG_CACHE_HOME, default ~/.cache.
std::filesystem::path xdgCacheHome();
// $XDG_DATA_DIRS (absolute entries only), default /usr/local/share:/usr/share.
std::vector<std::filesystem::path> xdgDataDirs();
// $XDG_RUNTIME_DIR when set and absolute; absent otherwise.
std::optional<std::filesystem::path> xdgRuntimeDir();

// The application's own folder: $XDG_DATA_HOME/Brindlex. The content index,
// crash logs and models live here, whatever BRINDLEX_HOME says.
std::filesystem::path appFolder();
// Creates the application folder (mode 0700) and its missing parents (0700).
// Returns 0 or the errno value.
int ensureAppFolder();
// $XDG_CACHE_HOME/Brindlex.
std::filesystem::path appCacheFolder();
// $XDG_CONFIG_HOME/Brindlex.
std::filesystem::path appConfigFolder();

// A user folder from $XDG_CONFIG_HOME/user-dirs.dirs, by its key without the
// XDG_ prefix and _DIR suffix ("DESKTOP", "DOWNLOAD", "DOCUMENTS", ...).
// Without an entry: $HOME/Desktop, $HOME/Downloads, $HOME/Documents, ...
std::filesystem::path userFolder(const std::string& key);

// The per-user private temporary folder: $XDG_RUNTIME_DIR/brindlex/temp
// (mode 0700, made when missing and refused when it is not ours), else a new
// mkdtemp folder "brindlex-XXXXXX" in $TMPDIR (or /tmp). Absent on failure.
std::optional<std::filesystem::path> privateTempFolder();

// The running program, from /proc/self/exe; empty when it cannot be read.
std::filesystem::path executablePath();
// The folder that holds the running program.
std::filesystem::path executableFolder();
// <executable folder>/../share/brindlex, lexically normalized: where an
// installed tree keeps the localisation tables and other resources. Worked
// out once per process.
std::filesystem::path installedShareFolder();

}  // namespace platform
