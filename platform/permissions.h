// SPDX-License-Identifier: GPL-3.0-or-later
// Privacy permissions. Linux keeps no privacy database, so the state of each
// kind is fixed: Full Disk Access counts as granted (an unreadable folder is
// a plain permission failure), the capture and input kinds are unavailable.
// The probe answers the permission guide, which starts the program's own
// executable with "--permission-probe KIND" to learn a kind's state; it
// prints one line and creates nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class PermissionKind { accessibility, screenRecording, inputMonitoring, microphone, fullDiskAccess, systemAudioCapture };

// The kind of a probe word ("fullDiskAccess", ...), compared exactly.
std::optional<PermissionKind> permissionKindNamed(std::string_view word);
// True only for fullDiskAccess.
bool permissionGranted(PermissionKind kind);
// Whether the system has the kind at all; an unavailable kind's answer
// never changes. Only fullDiskAccess here.
bool permissionAvailable(PermissionKind kind);
// When the first "--permission-probe" of argv is followed by a kind: "1\n"
// or "0\n". Absent otherwise (the program starts normally), also when a
// later switch names a kind.
std::optional<std::string> permissionProbeAnswer(int argc, const char* const* argv);
// The kind that answer is for (argv[0], the program, is never a switch).
std::optional<PermissionKind> permissionProbeKind(int argc, const char* const* argv);

}  // namespace platform
