// SPDX-License-Identifier: GPL-3.0-or-later
// Driving a demo program's dialogs in a real X window: a private Xvfb, the
// demo started in it (its standard output to a file), the demo's window
// found and answered with xdotool, and screenshots of the screen.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testfiles.h"
#include "xvfb.h"

namespace realwindow {

// Starts argv with the extra environment; stdin and stderr on /dev/null,
// stdout to `out` when given.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& out = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 2);
        if (!out.empty()) {
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::dup2(fd, 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Waits up to `seconds` for the child; its exit status, or -1 on timeout
// (the child is then killed).
inline int waitFor(pid_t pid, double seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Whether Xvfb, xdotool and ImageMagick's import are installed.
inline bool toolsPresent() {
    int st = 0;
    testfiles::capture("command -v Xvfb && command -v xdotool && command -v import", &st);
    return st == 0;
}

// A private X server for the life of the object.
class Xvfb {
public:
    Xvfb() {
        int display = -1;
        pid_ = testfiles::startXvfb("900x600x24", display);
        up_ = pid_ > 0;
        env_ = "DISPLAY=:" + std::to_string(display);
    }
    ~Xvfb() {
        if (!up_) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool up() const { return up_; }
    // "DISPLAY=:N", for the demo's environment and before shell commands.
    const std::string& env() const { return env_; }

    // The newest window of the process; empty when none appeared in 15 s.
    std::string windowOf(pid_t pid) const {
        std::string w = testfiles::capture(env_ + " timeout 15 xdotool search --sync --pid " + std::to_string(pid) +
                                           " 2>/dev/null | tail -1");
        while (!w.empty() && (w.back() == '\n' || w.back() == ' ')) w.pop_back();
        return w;
    }
    void screenshot(const std::filesystem::path& file) const {
        testfiles::capture(env_ + " import -window root '" + file.string() + "'");
    }
    // Sends keys ("Tab Return") to the window after focusing it.
    void keys(const std::string& window, const std::string& keys) const {
        testfiles::capture(env_ + " xdotool windowfocus --sync " + window + " key --clearmodifiers --delay 100 " + keys);
    }

private:
    pid_t pid_ = -1;
    bool up_ = false;
    std::string env_;
};

}  // namespace realwindow
