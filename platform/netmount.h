// SPDX-License-Identifier: GPL-3.0-or-later
// Network shares and ejecting volumes, over GIO and gvfs.
//
//  - mountShare() mounts a share with g_file_mount_enclosing_volume on the
//    calling thread's own GMainContext and blocks until it ends or the
//    deadline passes. Its GMountOperation answers ask-password once, from
//    the given user name and password, with G_PASSWORD_SAVE_NEVER; a second
//    ask aborts (a wrong password ends the attempt instead of looping). The
//    password goes to the operation only: never into the URI handed to GIO,
//    argv, a log or a returned text.
//  - The folder of a mounted share is g_file_get_path (gvfs's FUSE folder
//    below $XDG_RUNTIME_DIR/gvfs); without FUSE there is none. GIO reports
//    the mount a moment before the FUSE side knows it, so mountShare()
//    returns once the folder answers (at most 5 seconds later, within the
//    deadline): a caller may list it at once.
//  - Without a session bus or without gvfs's daemon VFS the layer is
//    unavailable and says why; nothing is attempted.
//  - unmountVolume() unmounts (or ejects, when the drive may be ejected)
//    the GIO mount at a path; fallbacks run through runToEnd with one argv
//    element per argument: "udisksctl unmount -b DEV", then "udisksctl
//    power-off -b DEV", else "gio mount -u PATH".
//  - shareMounts() lists GIO's network mounts (the gvfs shares) with their
//    GIO names; mountNames() every GIO mount that has a local folder. GIO's
//    volume monitor is used on one thread of this layer only (it is not
//    safe beside readers on other threads); both wait for it at most a
//    deadline, so a helper that does not answer costs the caller that much
//    once, and nothing while it stays stuck.
// Blocking calls: never on the GUI thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class NetmountUnavailable { none, noSessionBus, noGvfs };
// Whether servers can be mounted in this session.
NetmountUnavailable netmountAvailability();

// Schemes accepted for mounting; http and https become dav and davs.
// Absent for any other scheme.
std::optional<std::string> gioSchemeFor(const std::string& scheme);

// What a mount error means to the user, from GIO's error codes by name.
enum class MountErrorKind { permissionDenied, notFoundOrInvalid, unreachable, cancelled, other };
MountErrorKind classifyMountError(int gioErrorCode);

struct MountOutcome {
    bool ok = false;
    std::optional<std::filesystem::path> folder;  // the local folder of the share
    int gioErrorCode = 0;          // the GIOErrorEnum value when not ok
    bool passwordRejected = false;  // the server asked for the password again
    NetmountUnavailable unavailable = NetmountUnavailable::none;
};
// `uri` carries no password (user info is the user name at most).
MountOutcome mountShare(const std::string& uri, const std::optional<std::string>& user,
                        const std::optional<std::string>& password, std::chrono::milliseconds deadline);

struct UnmountOutcome {
    bool ok = false;
    bool viaFallback = false;
};
// Unmounts the volume mounted at `mountPoint` (the mount table's device
// `device`, "" when unknown), trying the fallbacks when GIO fails.
UnmountOutcome unmountVolume(const std::filesystem::path& mountPoint, const std::string& device,
                             std::chrono::milliseconds deadline);

struct ShareMount {
    std::string name;
    std::filesystem::path folder;
};
// Empty when servers cannot be mounted or GIO does not answer in 2 s.
std::vector<ShareMount> shareMounts();
// Absent without a session bus (then no GIO call is made at all), or when
// GIO does not answer within `deadline`.
std::optional<std::vector<ShareMount>> mountNames(std::chrono::milliseconds deadline);

}  // namespace platform
