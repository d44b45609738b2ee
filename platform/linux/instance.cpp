// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance lock and socket over flock(2) and AF_UNIX sockets (see
// platform/instance.h).
#include "platform/instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/xdgpaths.h"

namespace platform {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Creates only the last folder of the path, so its parent must exist. One that is already there is
// accepted and then checked like a new one.
bool makePrivateFolder(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link in the folder's place is refused even if it
    // leads to a folder of this user.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
    return true;
}

bool fillAddress(const fs::path& p, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = p.native();
    // ">=" keeps one byte for the terminating zero, which the memset has already put there. Linux
    // has 108 bytes here, so the longest path is 107.
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}

int remainingMs(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Must not go below zero: poll takes a negative timeout as "wait for ever".
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on fd until `end`; true when ready.
bool waitFor(int fd, short events, Clock::time_point end) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, remainingMs(end));
        // poll also returns above zero on a hang-up or an error. The caller's next send or recv
        // then reports which.
        if (r > 0) return true;
        if (r == 0) return false;
        // After a signal the loop works out the time left again, so interruptions don't stretch
        // the deadline.
        if (errno != EINTR) return false;
    }
}

// Needs a non-blocking descriptor: the deadline is looked at only when send reports a full buffer.
bool writeAll(int fd, const std::string& data, Clock::time_point end) {
    size_t off = 0;
    while (off < data.size()) {
        // Without MSG_NOSIGNAL a peer that has hung up would end this process with SIGPIPE; with
        // it send fails with EPIPE.
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, end)) continue;
        return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> instanceSocketPath() {
    fs::path dir;
    if (auto runtime = xdgRuntimeDir()) {
        dir = *runtime / "brindlex";
    } else {
        if (ensureAppFolder() != 0) return std::nullopt;
        dir = appFolder() / "run";
    }
    if (!makePrivateFolder(dir)) return std::nullopt;
    fs::path p = dir / "instance";
    // Checked here as well as in fillAddress, so a caller never gets a path that a socket can't
    // use.
    if (p.native().size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
    return p;
}

fs::path instanceLockPath() { return appFolder() / "instance.lock"; }

// Returns the descriptor, or a negative errno; -EWOULDBLOCK means someone else holds the lock. The
// lock lasts as long as the descriptor stays open, and the kernel drops it when the process ends,
// so a leftover file blocks nobody. O_CLOEXEC keeps started programs from inheriting it.
int acquireInstanceLock(const fs::path& lockFile) {
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return -(err == EWOULDBLOCK ? EWOULDBLOCK : err);
    }
    return fd;
}

// Call only while holding the instance lock. The unlink below would otherwise take the socket path
// away from a running instance.
int listenInstanceSocket(const fs::path& socketPath) {
    sockaddr_un addr{};
    if (!fillAddress(socketPath, addr)) return -ENAMETOOLONG;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -errno;
    // The lock is ours, so a socket file left here belongs to a dead process.
    ::unlink(socketPath.c_str());
    // The mode is set before listen, and until then connections are refused, so nobody gets in
    // under the wider mode.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(socketPath.c_str(), 0600) != 0 ||
        ::listen(fd, 16) != 0) {
        int err = errno;
        ::close(fd);
        return -err;
    }
    return fd;
}

int acceptInstanceClient(int listenFd) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // -EAGAIN just means that no client is waiting.
    if (fd < 0) return -(errno == EWOULDBLOCK ? EAGAIN : errno);
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies the peer's user id, so the client can't make it up. Another user's
    // connection is closed and reported as -EPERM.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
        ::close(fd);
        return -EPERM;
    }
    return fd;
}

// Takes over `fd` and closes it on every path. The descriptor must be non-blocking for the
// deadline to work.
std::optional<std::vector<std::string>> readInstanceRequest(int fd, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    std::string line;
    bool complete = false;
    char buf[65536];
    while (!complete && line.size() <= kMaxInstanceRequest) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            line.append(buf, static_cast<size_t>(n));
            if (auto nl = line.find('\n'); nl != std::string::npos) {
                // Cuts the newline off, along with anything sent after it; one connection carries
                // one request.
                line.resize(nl);
                complete = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, end)) continue;
        break;
    }
    std::optional<std::vector<std::string>> out;
    // The size is checked again because the last block may have carried the line past the limit.
    if (complete && line.size() <= kMaxInstanceRequest) {
        // With exceptions off, bad JSON yields a discarded value, which is_object() below turns
        // down.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("uris") && j["uris"].is_array()) {
            std::vector<std::string> uris;
            bool good = true;
            for (auto& u : j["uris"]) {
                if (!u.is_string()) good = false;
                else uris.push_back(u.get<std::string>());
            }
            // One entry that isn't a string rejects the whole request, so the caller never acts on
            // part of a list.
            if (good) out = std::move(uris);
        }
    }
    // Only an accepted request is answered. For any other the sender just sees the connection
    // close.
    if (out) writeAll(fd, "ok\n", end);
    ::close(fd);
    return out;
}

// Returns 0 or a positive errno, unlike the functions above, which return negative ones.
int forwardToInstance(const fs::path& socketPath, const std::vector<std::string>& uris,
                      std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    sockaddr_un addr{};
    if (!fillAddress(socketPath, addr)) return ENAMETOOLONG;
    nlohmann::json j = {{"uris", uris}};
    const std::string line = j.dump() + "\n";
    // The extra 1 is the newline, which the reader removes before it applies its limit.
    if (line.size() > kMaxInstanceRequest + 1) return E2BIG;
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        ::close(fd);
        fd = -1;
        if (Clock::now() >= end) return ETIMEDOUT;
        // The other instance may hold the lock and not have its socket ready yet, so each failed
        // connect is retried until the deadline. At least one attempt is made, however short the
        // deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int result = ETIMEDOUT;
    if (writeAll(fd, line, end)) {
        std::string answer;
        char buf[16];
        while (answer.find('\n') == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                answer.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, end)) continue;
            break;
        }
        // Only the exact answer counts as success. No answer with time left means the other side
        // hung up and gives ECONNRESET; otherwise ETIMEDOUT stands.
        if (answer == "ok\n") result = 0;
        else if (answer.empty() && Clock::now() < end) result = ECONNRESET;
    }
    ::close(fd);
    return result;
}

}  // namespace platform
