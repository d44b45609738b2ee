// SPDX-License-Identifier: GPL-3.0-or-later
// inotifywait as the watch benches' peer: started with its arguments, its
// standard output on a pipe (or /dev/null), and waited for until it says
// "Watches established." on its standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace benchtools {

class Inotifywait {
public:
    // `established` is false when it did not start or never said so.
    explicit Inotifywait(const std::vector<std::string>& args, bool readOutput) {
        int err[2], out[2] = {-1, -1};
        if (::pipe(err) != 0 || (readOutput && ::pipe(out) != 0)) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(err[1], 2);
            ::dup2(readOutput ? out[1] : ::open("/dev/null", O_WRONLY), 1);
            std::vector<char*> argv{const_cast<char*>("inotifywait")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp("inotifywait", argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        if (readOutput) ::close(out[1]);
        out_ = out[0];
        std::string seen;
        char buf[256];
        long n;
        while ((n = ::read(err[0], buf, sizeof buf)) > 0) {
            seen.append(buf, static_cast<std::size_t>(n));
            if (seen.find("Watches established.") != std::string::npos) {
                established_ = true;
                break;
            }
        }
        err_ = err[0];
    }
    ~Inotifywait() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Inotifywait(const Inotifywait&) = delete;
    Inotifywait& operator=(const Inotifywait&) = delete;

    bool established() const { return established_; }
    pid_t pid() const { return pid_; }
    // The next line of its standard output (with readOutput), or "".
    std::string readLine() {
        char c;
        std::string line;
        while (out_ >= 0 && ::read(out_, &c, 1) == 1) {
            if (c == '\n') break;
            line += c;
        }
        return line;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool established_ = false;
};

}  // namespace benchtools
