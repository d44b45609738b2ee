// SPDX-License-Identifier: GPL-3.0-or-later
// Starts tests/support/loopmirror.py on 127.0.0.1 for one test and stops it
// at the end; the request log is read back as JSON lines. No Qt.
#pragma once

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

class LoopMirror {
public:
    // `script`: the JSON list of per-request behaviours; `extra`: more options.
    LoopMirror(const std::filesystem::path& file, const std::filesystem::path& log, const std::string& script = "[]",
               const std::vector<std::string>& extra = {})
        : log_(log) {
        int out[2];
        if (::pipe(out) != 0) return;
        std::vector<std::string> args{"python3", BRINDLEX_LOOPMIRROR, "--file", file.string(), "--log", log.string(),
                                      "--script", script};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    ~LoopMirror() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LoopMirror(const LoopMirror&) = delete;
    LoopMirror& operator=(const LoopMirror&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/model.gguf") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
        return out;
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};
