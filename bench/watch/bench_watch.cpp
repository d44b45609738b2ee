// SPDX-License-Identifier: GPL-3.0-or-later
// bench_watch [FOLDERS]: makes a tree of FOLDERS folders (10,000 by default)
// on the disk, then measures, each in a process of its own, the time until
// every folder is watched and the peak memory that adds: TreeWatcher (this
// program run again with --ours) against `inotifywait -r -m` until it says
// "Watches established.". Goals: at most 1.2x the time, 1.0x the memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "inotifywait.h"
#include "platform/fswatch.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS").
long statusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

int ours(const char* root, std::size_t folders) {
    const long before = statusKb(0, "VmRSS");
    const auto t0 = Clock::now();
    platform::TreeWatcher::Options o;
    o.ignoreOwn = false;
    auto w = platform::TreeWatcher::start(root, o, [](auto) {});
    if (!w) return 1;
    while (w->folderCount() < folders) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%.4f %ld\n", s, statusKb(0, "VmHWM") - before);
    return 0;
}

// inotifywait on `root`: seconds until "Watches established." and its VmHWM.
std::pair<double, long> peer(const std::string& root) {
    const auto t0 = Clock::now();
    benchtools::Inotifywait w({"-r", "-m", root}, false);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return {w.established() ? s : -1, statusKb(w.pid(), "VmHWM")};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--ours") == 0) return ours(argv[2], std::strtoul(argv[3], nullptr, 10));
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    char templ[] = "/var/tmp/bench-watch-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const fs::path root = templ;
    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    const fs::path tree = root / "tree";
    for (std::size_t i = 0; i < count; ++i) fs::create_directories(tree / std::to_string(i / 100) / std::to_string(i));
    const std::size_t folders = count + (count + 99) / 100 + 1;  // leaves, their parents, the top

    const std::string cmd = std::string(argv[0]) + " --ours " + tree.native() + " " + std::to_string(folders);
    double oursTime = 1e9;
    long oursKb = 0;
    double peerTime = 1e9;
    long peerKb = 0;
    for (int run = 0; run < 5; ++run) {  // the best of five each, the page cache warm
        FILE* p = ::popen(cmd.c_str(), "r");
        double s = 0;
        long kb = 0;
        if (!p || std::fscanf(p, "%lf %ld", &s, &kb) != 2) return 1;
        ::pclose(p);
        if (s < oursTime) oursTime = s, oursKb = kb;
        const auto [ps, pkb] = peer(tree.native());
        const auto [es, ekb] = peer(empty.native());
        (void)es;
        if (ps < 0) {
            std::fprintf(stderr, "inotifywait did not run (scripts/install-deps.sh installs it)\n");
            return 1;
        }
        if (ps < peerTime) peerTime = ps, peerKb = pkb - ekb;
    }
    std::printf("%zu folders watched: TreeWatcher %.3f s, +%ld kB; inotifywait -r -m %.3f s, +%ld kB\n", folders,
                oursTime, oursKb, peerTime, peerKb);
    std::printf("time %.2fx (goal <= 1.2x), memory %.2fx (goal <= 1.0x)\n", oursTime / peerTime,
                static_cast<double>(oursKb) / static_cast<double>(peerKb));
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
