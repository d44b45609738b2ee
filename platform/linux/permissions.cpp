// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed permission states and the probe answer (see platform/permissions.h).
#include "platform/permissions.h"

namespace platform {

// Maps permission words to kinds and answers a command-line probe from fixed states: full disk
// access is both granted and available, and the other kinds are neither. A probe runs from the
// argument scan through the word lookup to the granted test, and an empty optional from either of
// the first two steps means there is no probe to answer.
std::optional<PermissionKind> permissionKindNamed(std::string_view w) {
    // The match is exact and case-sensitive, so "Microphone" gives no kind.
    if (w == "accessibility") return PermissionKind::accessibility;
    if (w == "screenRecording") return PermissionKind::screenRecording;
    if (w == "inputMonitoring") return PermissionKind::inputMonitoring;
    if (w == "microphone") return PermissionKind::microphone;
    if (w == "fullDiskAccess") return PermissionKind::fullDiskAccess;
    if (w == "systemAudioCapture") return PermissionKind::systemAudioCapture;
    return std::nullopt;
}

bool permissionGranted(PermissionKind kind) { return kind == PermissionKind::fullDiskAccess; }

bool permissionAvailable(PermissionKind kind) { return kind == PermissionKind::fullDiskAccess; }

std::optional<PermissionKind> permissionProbeKind(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--permission-probe") continue;
        // The first switch decides: a missing or unknown kind starts the program.
        if (i + 1 >= argc) return std::nullopt;
        return permissionKindNamed(argv[i + 1]);
    }
    return std::nullopt;
}

// With "--permission-probe microphone" the answer is "0\n", and with "fullDiskAccess" it is "1\n".
std::optional<std::string> permissionProbeAnswer(int argc, const char* const* argv) {
    auto kind = permissionProbeKind(argc, argv);
    if (!kind) return std::nullopt;
    return permissionGranted(*kind) ? "1\n" : "0\n";
}

}  // namespace platform
