// SPDX-License-Identifier: GPL-3.0-or-later
// ignoreSigpipe, the termination self-pipe and its watchdog through
// sigaction (see platform/signals.h).
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/ownedthread.h"

namespace platform {

namespace {
int gPipe[2] = {-1, -1};
int gWatchPipe[2] = {-1, -1};  // the watchdog's own copy of each byte
std::atomic<bool> gTaken{false};

void onTermination(int sig) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    if (gWatchPipe[1] >= 0) n = ::write(gWatchPipe[1], &byte, 1);
    errno = saved;
}

std::mutex& installLock() {
    static std::mutex m;
    return m;
}

enum class Woken { byte, timeUp, stopped };

// Sleeps in poll until a byte comes on `fd` (when it is not -1; the bytes
// are read off), `end` passes (when given) or the eventfd `stopped` is
// signalled, with no wake in between.
Woken waitFor(int fd, int stopped, std::optional<std::chrono::steady_clock::time_point> end) {
    for (;;) {
        int timeout = -1;
        if (end) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Woken::timeUp;
            timeout = int(std::min<long long>(left.count(), std::numeric_limits<int>::max()));
        }
        pollfd p[2] = {{stopped, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(p, fd >= 0 ? 2 : 1, timeout) <= 0) continue;  // the time, a signal here: look again
        if (p[0].revents) return Woken::stopped;
        if (fd >= 0 && p[1].revents) {
            unsigned char buf[16];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
            return Woken::byte;
        }
    }
}
}  // namespace

void ignoreSigpipe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGPIPE, &sa, nullptr);
}

int terminationPipe() {
    std::lock_guard guard(installLock());
    if (gPipe[0] >= 0) return gPipe[0];
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        int err = errno;
        gPipe[0] = gPipe[1] = -1;
        return -err;
    }
    struct sigaction sa {};
    sa.sa_handler = onTermination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
    return gPipe[0];
}

bool armTerminationWatchdog(std::chrono::milliseconds deadline, std::function<void()> lastWords) {
    {
        std::lock_guard guard(installLock());
        if (gWatchPipe[0] >= 0) return true;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        gWatchPipe[0] = fds[0];
        gWatchPipe[1] = fds[1];  // set before the handlers, which read it
    }
    if (terminationPipe() < 0) return false;
    const int fd = gWatchPipe[0];
    // The stop request reaches the thread asleep in poll through an eventfd
    // of its own, which it closes when it ends.
    const int stopped = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopped < 0) return false;
    auto body = [fd, stopped, deadline, lastWords = std::move(lastWords)](std::stop_token stop) {
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } close{stopped};
        std::stop_callback wake(stop, [stopped] {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(stopped, &one, sizeof one);
        });
        const auto after = [&] { return std::chrono::steady_clock::now() + deadline; };
        if (waitFor(fd, stopped, std::nullopt) != Woken::byte) return;
        if (waitFor(-1, stopped, after()) != Woken::timeUp) return;
        if (gTaken.load() && waitFor(-1, stopped, after()) != Woken::timeUp) return;
        if (lastWords) lastWords();
        ::_exit(0);
    };
    try {
        // Ended when main returns; the process then ends anyway.
        static OwnedThread watchdog(std::move(body), std::chrono::milliseconds(200));
    } catch (...) {
        ::close(stopped);
        return false;
    }
    return true;
}

void terminationTaken() { gTaken.store(true); }

}  // namespace platform
