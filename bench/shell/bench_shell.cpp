// SPDX-License-Identifier: GPL-3.0-or-later
// Cold start of the file manager until its window has settled, beside
// pcmanfm-qt and dolphin, in one private Xvfb on one session bus.
//
// A run starts the program on a fresh configuration (its own HOME and XDG
// folders) and counts as settled once its window is shown and its CPU time
// has not grown for 0.7 s; the time is from the spawn to the last growth.
// Peak memory is the process's VmHWM at that point. Each program runs 5
// times, alternating, and the medians are compared: on the 100k-entry
// folder (brindlex restores it from its session; the peers get it on the
// command line) and on a 10-entry folder.
//
// `--entries 10` (or 100000) runs that row alone; `--brindlex PATH` times
// another build of the program (a copy of an older one, with its modules
// beside it) in place of the one beside the bench.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "benchsupport.h"

using namespace benchtools;

namespace {

struct Sample {
    double settledMs = 0;
    double peakMB = 0;
    bool ok = false;
};

struct Program {
    std::string name;
    std::vector<std::string> argv;  // the folder is appended for peers
    bool restoresSession = false;
};

double peakMB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

Sample measure(const Program& p, const fs::path& folder, const fs::path& root, int run) {
    auto env = freshEnvironment(root, run);
    const std::vector<std::string> argv = openingFolder(p.argv, p.restoresSession, folder, env);
    const auto start = Clock::now();
    const pid_t pid = spawnWithEnvironment(argv, env);
    if (pid < 0) return {};
    Sample s;
    long lastTicks = -1;
    auto lastGrowth = start;
    bool shown = false;
    auto lastShownCheck = start - std::chrono::seconds(1);
    while (Clock::now() - start < std::chrono::seconds(90)) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return s;  // ended early: no sample
        long ticks = cpuTicks(pid);
        auto now = Clock::now();
        if (ticks != lastTicks) {
            lastTicks = ticks;
            lastGrowth = now;
        }
        if (!shown && now - lastShownCheck > std::chrono::milliseconds(100)) {
            lastShownCheck = now;
            shown = windowShown(pid);
            if (shown) lastGrowth = std::max(lastGrowth, now);
        }
        if (shown && now - lastGrowth >= std::chrono::milliseconds(700)) {
            s.settledMs = ms(lastGrowth - start);
            s.peakMB = peakMB(pid);
            s.ok = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return s;
}


}  // namespace

int main(int argc, char** argv) {
    if (!desktopToolsReady(argc, argv, "bench_shell")) return 0;
    Scratch scratch(argc, argv);
    const fs::path root = scratch.root();

    // One private X server for every run.
    PrivateDisplay x(root);
    if (!x.ok()) {
        std::printf("bench_shell: Xvfb did not start\n");
        return 1;
    }

    std::vector<Program> programs;
    fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    fs::path ours = self / "brindlex";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--brindlex") ours = argv[i + 1];
    programs.push_back({"brindlex", {ours.string(), "-onboardingCompleted", "YES", "-autoModelTried", "YES"}, true});
    if (auto p = onPath("pcmanfm-qt")) programs.push_back({"pcmanfm-qt", {p->string()}, false});
    if (auto p = onPath("dolphin")) programs.push_back({"dolphin", {p->string(), "--new-window"}, false});

    struct Load {
        std::string label;
        fs::path folder;
    };
    const std::uint64_t only = argValue(argc, argv, "--entries", 0);
    std::vector<Load> loads;
    if (only == 0 || only == 100000) loads.push_back({"100k entries", emptyFilesFolder(root, "big", 100000)});
    if (only == 0 || only == 10) loads.push_back({"10 entries", emptyFilesFolder(root, "small", 10)});
    constexpr int kRuns = 5;
    for (const Load& load : loads) {
        std::map<std::string, std::vector<Sample>> samples;
        int run = 0;
        for (int i = 0; i < kRuns; ++i)
            for (const Program& p : programs) samples[p.name].push_back(measure(p, load.folder, root, run++));
        std::map<std::string, std::pair<double, double>> medians;
        std::printf("shell cold start until settled, %s (median of %d alternating runs):\n", load.label.c_str(), kRuns);
        for (const Program& p : programs) {
            std::vector<double> t, m;
            for (const Sample& s : samples[p.name])
                if (s.ok) {
                    t.push_back(s.settledMs);
                    m.push_back(s.peakMB);
                }
            if (t.empty()) {
                std::printf("  %-11s did not settle\n", p.name.c_str());
                continue;
            }
            medians[p.name] = {median(t), median(m)};
            std::string each;
            for (double v : t) each += " " + fixed(v);
            std::printf("  %-11s %9s ms   peak RSS %8s MB   (%zu of %d runs:%s ms)\n", p.name.c_str(),
                        fixed(median(t)).c_str(), fixed(median(m)).c_str(), t.size(), kRuns, each.c_str());
        }
        auto ours = medians.find("brindlex");
        for (const char* peer : {"dolphin", "pcmanfm-qt"}) {
            auto other = medians.find(peer);
            if (ours == medians.end() || other == medians.end()) continue;
            std::printf("  brindlex / %-10s time %s, RSS %s\n", peer,
                        fixed(ours->second.first / other->second.first).c_str(),
                        fixed(ours->second.second / other->second.second).c_str());
        }
    }
    std::printf("  goals: 100k: time <= 0.1x and RSS <= 0.4x dolphin's; 10 entries: time <= 0.6x pcmanfm-qt's\n");
    return 0;
}
