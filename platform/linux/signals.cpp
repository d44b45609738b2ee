// SPDX-License-Identifier: GPL-3.0-or-later
// ignoreSigpipe, the termination self-pipe and its watchdog through
// sigaction (see platform/signals.h).
#include "platform/signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <poll.h>
#include <unistd.h>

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

// Waits up to `span` for a byte on `fd`, waking for the stop token every
// tenth of a second; true when one came.
bool waitForByte(int fd, std::chrono::milliseconds span, const std::stop_token& stop) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (!stop.stop_requested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<long long>(left.count(), 100))) > 0) {
            unsigned char buf[16];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
            return true;
        }
    }
    return false;
}

// Sleeps for `span` unless the token stops first; true when it slept it all.
bool sleepFor(std::chrono::milliseconds span, const std::stop_token& stop) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (!stop.stop_requested()) {
        if (std::chrono::steady_clock::now() >= end) return true;
        ::usleep(20000);
    }
    return false;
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
    auto body = [fd, deadline, lastWords = std::move(lastWords)](std::stop_token stop) {
        while (!stop.stop_requested())
            if (waitForByte(fd, std::chrono::hours(1), stop)) break;
        if (stop.stop_requested()) return;
        if (!sleepFor(deadline, stop)) return;
        if (gTaken.load() && !sleepFor(deadline, stop)) return;
        if (lastWords) lastWords();
        ::_exit(0);
    };
    try {
        // Ended when main returns; the process then ends anyway.
        static OwnedThread watchdog(std::move(body), std::chrono::milliseconds(200));
    } catch (...) {
        return false;
    }
    return true;
}

void terminationTaken() { gTaken.store(true); }

}  // namespace platform
