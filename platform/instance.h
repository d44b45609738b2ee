// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy of the application per user.
//
// The first process takes an exclusive flock on "instance.lock" in the
// application folder and listens on a Unix socket in the runtime folder
// ($XDG_RUNTIME_DIR/brindlex/instance, else a 0700 "run" folder inside the
// application folder). A later process finds the lock taken and forwards
// its paths over the socket as one JSON line {"uris": [...]} of file URIs
// (platform::fileUriOfPath, so byte paths travel unchanged), then exits. Only paths
// travel, never commands.
// Invariants:
//  - the server accepts only peers of its own uid (SO_PEERCRED);
//  - a request is one line of at most kMaxRequest bytes, read within a
//    deadline; anything else is dropped;
//  - the server answers "ok\n" once it holds the request, so a forwarding
//    process knows the paths arrived;
//  - nothing here needs a display or an event loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr std::size_t kMaxInstanceRequest = 1 << 20;

// The socket's path (its folder made with mode 0700 when missing), or
// absent when no folder can be made or the path would not fit a socket
// address.
std::optional<std::filesystem::path> instanceSocketPath();
// The lock file: <application folder>/instance.lock.
std::filesystem::path instanceLockPath();

// Takes the lock without waiting. Returns the descriptor (kept open for the
// life of the process), -EWOULDBLOCK when another process holds it, or
// -errno for any other failure.
int acquireInstanceLock(const std::filesystem::path& lockFile);

// Binds and listens (non-blocking, close-on-exec), replacing a stale socket
// file. The descriptor or -errno.
int listenInstanceSocket(const std::filesystem::path& socketPath);
// Accepts one client. The client's descriptor, -EPERM for a peer of another
// uid (already closed), -EAGAIN when none is waiting, or -errno.
int acceptInstanceClient(int listenFd);
// Reads one request line from a client before the deadline, answers "ok\n"
// and closes the descriptor in every case. The URIs, or absent for a
// request that is malformed, too long or late.
std::optional<std::vector<std::string>> readInstanceRequest(int clientFd, std::chrono::milliseconds deadline);

// Sends the URIs to the running instance, retrying the connection until the
// deadline (the first process may still be starting), and waits for its
// answer. 0, or the errno value (ETIMEDOUT when the instance stayed silent).
int forwardToInstance(const std::filesystem::path& socketPath, const std::vector<std::string>& uris,
                      std::chrono::milliseconds deadline);

}  // namespace platform
