// SPDX-License-Identifier: GPL-3.0-or-later
// Cold start of the file manager until its window has settled, beside
// pcmanfm-qt and dolphin, in one private Xvfb on one session bus.
//
// A run starts the program on a fresh configuration (its own HOME and XDG
// folders). The bench watches the X server itself: it hears the program's
// top-level window being mapped (a MapNotify on the root window, the window
// told by its _NET_WM_PID) and from then on every change of its picture (an
// XDamage report, then a hash of the window's pixels, so a repaint that
// shows the same picture is no change). On the 10-entry folder a run counts
// as settled once the picture has not changed for 0.7 s, and its time is
// from the spawn to the last change of the picture (or to the mapping when
// the first picture never changes). On the 100k-entry folder it also waits
// for the process's CPU time not to have grown for 0.7 s, and its time is
// the later of the last change and the last growth, so the work that goes
// on behind a steady picture counts there. Peak memory is the process's
// VmHWM at that point. Each program runs 5 times, alternating, and the
// medians are compared: on the 100k-entry folder (brindlex restores it from
// its session; the peers get it on the command line) and on a 10-entry
// folder.
//
// `--entries 10` (or 100000) runs that row alone; `--brindlex PATH` times
// another build of the program (a copy of an older one, with its modules
// beside it) in place of the one beside the bench; `--trace` writes when
// each window was mapped and each change of its picture to standard error,
// and on the 100k-entry folder each growth of the CPU time with the threads
// (by name) that grew.
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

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

// The CPU ticks of each thread of a process, by thread id, with its name.
std::map<long, std::pair<std::string, long>> threadTicks(pid_t pid) {
    std::map<long, std::pair<std::string, long>> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(base.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const long tid = std::atol(e->d_name);
        std::ifstream in(base + "/" + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) continue;
        std::string rest = text.substr(close + 2);
        long utime = 0, stime = 0;
        size_t at = 0;
        for (int i = 3; i <= 15; ++i) {
            const size_t end = rest.find(' ', at);
            if (end == std::string::npos) break;
            if (i == 14) utime = std::atol(rest.c_str() + at);
            if (i == 15) stime = std::atol(rest.c_str() + at);
            at = end + 1;
        }
        out[tid] = {text.substr(open + 1, close - open - 1), utime + stime};
    }
    ::closedir(d);
    return out;
}

// What the bench hears of the X server: top-level windows being mapped and
// changes of the picture of the one it follows.
class ServerWatch {
public:
    ServerWatch() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        int error = 0;
        if (!XDamageQueryExtension(display_, &damageEvent_, &error)) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return;
        }
        // A window can go between an event and the question about it (and
        // its damage with it): the answer is then an error, not an end.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
    }
    ~ServerWatch() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // Forgets the window of the last run and every event queued before now.
    void reset() {
        if (damage_) XDamageDestroy(display_, damage_);
        damage_ = 0;
        window_ = 0;
        XSync(display_, True);
    }

    // Reads what the server has said, waiting at most `wait`. Answers
    // whether the followed window's picture changed (or it was first seen).
    bool pump(pid_t pid, std::chrono::milliseconds wait) {
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        if (!XPending(display_)) ::poll(&p, 1, int(wait.count()));
        bool changed = false, damaged = false;
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == MapNotify && !window_ && pidOf(e.xmap.window) == pid && large(e.xmap.window)) {
                window_ = e.xmap.window;
                damage_ = XDamageCreate(display_, window_, XDamageReportNonEmpty);
                hash_ = picture();
                changed = true;
            } else if (e.type == damageEvent_ + XDamageNotify &&
                       reinterpret_cast<XDamageNotifyEvent&>(e).damage == damage_) {
                damaged = true;
            }
        }
        if (damaged) {
            XDamageSubtract(display_, damage_, None, None);
            const std::uint64_t now = picture();
            if (now != hash_) {
                hash_ = now;
                changed = true;
            }
        }
        return changed;
    }
    bool shown() const { return window_ != 0; }

private:
    long pidOf(::Window w) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data && count == 1 && format == 32)
            pid = long(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }
    // A main window, not a tooltip or a menu.
    bool large(::Window w) const {
        XWindowAttributes a{};
        return XGetWindowAttributes(display_, w, &a) && !a.override_redirect && a.width >= 200 && a.height >= 150;
    }
    // A hash of what the window shows.
    std::uint64_t picture() const {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, window_, &a) || a.map_state != IsViewable) return 0;
        XImage* image = XGetImage(display_, window_, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!image) return 0;
        std::uint64_t hash = 1469598103934665603ull ^ (std::uint64_t(a.width) << 32 | unsigned(a.height));
        const auto* words = reinterpret_cast<const std::uint64_t*>(image->data);
        const size_t n = size_t(image->bytes_per_line) * size_t(image->height) / 8;
        for (size_t i = 0; i < n; ++i) hash = (hash ^ words[i]) * 1099511628211ull;
        XDestroyImage(image);
        return hash;
    }

    ::Display* display_ = nullptr;
    int damageEvent_ = 0;
    Atom pidAtom_ = None;
    ::Window window_ = 0;
    Damage damage_ = 0;
    std::uint64_t hash_ = 0;
};

Sample measure(ServerWatch& screen, const Program& p, const fs::path& folder, const fs::path& root, int run,
               bool waitForCpu, bool trace) {
    constexpr auto kQuiet = std::chrono::milliseconds(700);
    auto env = freshEnvironment(root, run);
    const std::vector<std::string> argv = openingFolder(p.argv, p.restoresSession, folder, env);
    screen.reset();
    const auto start = Clock::now();
    const pid_t pid = spawnWithEnvironment(argv, env);
    if (pid < 0) return {};
    Sample s;
    long lastTicks = -1;
    auto lastGrowth = start;
    auto lastChange = start;
    auto lastTickRead = start - std::chrono::seconds(1);
    bool firstChange = true;
    std::map<long, std::pair<std::string, long>> lastThreads;
    while (Clock::now() - start < std::chrono::seconds(90)) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return s;  // ended early: no sample
        const bool changed = screen.pump(pid, std::chrono::milliseconds(5));
        auto now = Clock::now();
        if (changed) {
            lastChange = now;
            if (trace) std::fprintf(stderr, "  %s run %d: %s at %s ms\n", p.name.c_str(), run,
                                    firstChange ? "mapped" : "picture changed", fixed(ms(now - start)).c_str());
            firstChange = false;
        }
        if (waitForCpu && now - lastTickRead >= std::chrono::milliseconds(10)) {
            lastTickRead = now;
            const long ticks = cpuTicks(pid);
            // Traced, the threads are read at every look: a thread that
            // ended since the last one is named by what it was seen as.
            auto threads = trace ? threadTicks(pid) : std::map<long, std::pair<std::string, long>>{};
            if (ticks != lastTicks) {
                lastTicks = ticks;
                lastGrowth = now;
                if (trace) {
                    std::string grew;
                    for (const auto& [tid, t] : threads) {
                        const auto before = lastThreads.find(tid);
                        const long was = before == lastThreads.end() ? 0 : before->second.second;
                        if (t.second != was) grew += " " + t.first + "+" + std::to_string(t.second - was);
                    }
                    for (const auto& [tid, t] : lastThreads)
                        if (!threads.count(tid)) grew += " (ended: " + t.first + ")";
                    std::fprintf(stderr, "  %s run %d: CPU %ld ticks at %s ms:%s\n", p.name.c_str(), run, ticks,
                                 fixed(ms(now - start)).c_str(), grew.c_str());
                }
            }
            if (trace) lastThreads = std::move(threads);
        }
        const auto last = waitForCpu ? std::max(lastChange, lastGrowth) : lastChange;
        if (screen.shown() && now - last >= kQuiet) {
            s.settledMs = ms(last - start);
            s.peakMB = peakMB(pid);
            s.ok = true;
            break;
        }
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
    ServerWatch screen;
    if (!screen.ok()) {
        std::printf("bench_shell: the X server has no DAMAGE extension\n");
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
        bool waitForCpu;
    };
    bool trace = false;
    for (int i = 1; i < argc; ++i) trace = trace || std::string(argv[i]) == "--trace";
    const std::uint64_t only = argValue(argc, argv, "--entries", 0);
    std::vector<Load> loads;
    if (only == 0 || only == 100000) loads.push_back({"100k entries", emptyFilesFolder(root, "big", 100000), true});
    if (only == 0 || only == 10) loads.push_back({"10 entries", emptyFilesFolder(root, "small", 10), false});
    constexpr int kRuns = 5;
    for (const Load& load : loads) {
        std::map<std::string, std::vector<Sample>> samples;
        int run = 0;
        for (int i = 0; i < kRuns; ++i)
            for (const Program& p : programs) 
                samples[p.name].push_back(measure(screen, p, load.folder, root, run++, load.waitForCpu, trace));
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
