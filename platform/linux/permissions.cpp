// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed permission states and the probe answer (see platform/permissions.h).
#include "platform/permissions.h"

namespace platform {

std::optional<PermissionKind> permissionKindNamed(std::string_view w) {
    if (w == "accessibility") return PermissionKind::accessibility;
    if (w == "screenRecording") return PermissionKind::screenRecording;
    if (w == "inputMonitoring") return PermissionKind::inputMonitoring;
    if (w == "microphone") return PermissionKind::microphone;
    if (w == "fullDiskAccess") return PermissionKind::fullDiskAccess;
    if (w == "systemAudioCapture") return PermissionKind::systemAudioCapture;
    return std::nullopt;
}

bool permissionGranted(PermissionKind kind) { return kind == PermissionKind::fullDiskAccess; }

std::optional<std::string> permissionProbeAnswer(int argc, const char* const* argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != "--permission-probe") continue;
        if (auto kind = permissionKindNamed(argv[i + 1])) return permissionGranted(*kind) ? "1\n" : "0\n";
    }
    return std::nullopt;
}

}  // namespace platform
