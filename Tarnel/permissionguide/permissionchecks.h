// SPDX-License-Identifier: GPL-3.0-or-later
// What the permission guide shares: the kinds and their names, the
// in-process test of each, the guide's settings for this process, the live
// check (the program's own executable started with "--permission-probe
// KIND", read within a deadline) and the guide's log line.
//
// On Linux there is no privacy database: Full Disk Access is granted and
// the other kinds are unavailable, their answer fixed, so the live check
// skips them (it never starts a child for an answer that cannot change). The
// live check still runs for a kind a platform reports available, and tests
// give it another executable and availability.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/permissions.h"

namespace brindlex {

using PermissionKind = platform::PermissionKind;

// The kind's raw string, the argument of "--permission-probe".
std::string_view permissionKindName(PermissionKind kind);
// Every kind, in their order.
const std::vector<PermissionKind>& allPermissionKinds();
// The kind the argument list (the executable first) asks the probe for: the
// word right after the first "--permission-probe", compared exactly.
std::optional<PermissionKind> permissionProbeKind(const std::vector<std::string>& args);

// The guide's settings for this process; main thread, except that a probe
// reads fullDiskAccessCheck before anything else runs.
struct PermissionGuideSettings {
    std::string productName = "Brindlex";
    std::optional<std::string> logTag;
    std::optional<std::string> bundleName;
    std::function<bool()> fullDiskAccessCheck;
    std::function<void(PermissionKind, bool granted)> onResult;
    static PermissionGuideSettings& shared();
};

bool builtInFullDiskAccessCheck();
bool isPermissionGranted(PermissionKind kind);

// The answer of a probe child: status 0 and "1" or "0" (white space around
// it ignored); anything else none.
std::optional<bool> parseProbeOutput(std::string_view output, int status);

struct LiveCheckEnvironment {
    // The program to start; empty: this program.
    std::filesystem::path executable;
    // Whether a kind's answer can change at all; the platform's by default.
    std::function<bool(PermissionKind)> available;
};
// The live check: nothing for kinds without one, inside an app sandbox
// (APP_SANDBOX_CONTAINER_ID set) or where the kind is unavailable;
// otherwise a child with standard output a pipe and a deadline, whose whole
// process group is killed and reaped when the deadline passes. Blocks its
// caller; every failure gives none and one log line.
std::optional<bool> runLivePermissionCheck(PermissionKind kind, std::chrono::milliseconds timeout,
                                           const LiveCheckEnvironment& env = {});
// The live check with 2 s, falling back to the in-process test.
bool defaultPermissionCheck(PermissionKind kind);

// "[<tag>] <message>" to the system log.
void guideLog(std::string_view message);

}  // namespace brindlex
