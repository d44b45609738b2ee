// SPDX-License-Identifier: GPL-3.0-or-later
// A private X server for a test. Xvfb chooses a free display itself and
// writes it on a pipe once it accepts clients: a display socket that merely
// exists may belong to another test's server that won the same display, and
// many servers may be starting at once on a busy machine.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

// Starts Xvfb with a screen of `screen` ("640x480x24"), stdin and stderr on
// /dev/null; its pid and the display it took, or -1 when it did not start
// within a minute.
inline pid_t startXvfb(const std::string& screen, int& display) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 2);
        const std::string fd = std::to_string(::dup(fds[1]));  // the copy stays open across exec
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string got;
    pollfd p{fds[0], POLLIN, 0};
    while (pid > 0 && got.find('\n') == std::string::npos && ::poll(&p, 1, 60000) > 0) {
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    if (pid <= 0) return -1;
    if (got.find('\n') == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    display = std::stoi(got);
    return pid;
}

}  // namespace testfiles
