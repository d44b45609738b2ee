// SPDX-License-Identifier: GPL-3.0-or-later
// Selection and scrolling in a large folder, driven in the real window:
// brindlex beside dolphin in one private Xvfb on one session bus.
//
// Each program starts on a fresh configuration on the folder (brindlex
// restores it from its session, dolphin gets it on the command line) and
// waits until it has settled. Then xdotool sends, one at a time, the Down
// key, Page Down and a wheel step in the list (brindlex's table, dolphin's
// details view), Ctrl+A there, and Ctrl+A in the icon grid (brindlex's, whose
// peer is its own table). For every event the bench reads the process's CPU
// clock (to the nanosecond, all threads) and hashes the window's picture until it has not
// changed for a while: the CPU time per event and the time until the picture
// stops changing. Last it sends SIGTERM and times the exit. The programs
// alternate, 5 rounds, and the medians are compared.
//
// `--pane hidden` starts brindlex with its right pane hidden (what a key
// costs without the action pane), `--pane shown` (the default) as a new
// user sees it; `--brindlex PATH` times another build, for before and after.
//
//   bench_selection [--entries N] [--runs N] [--pane shown|hidden] [--brindlex PATH] [--keep] [--dir DIR]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "benchsupport.h"

using namespace benchtools;

namespace {

constexpr int kEventsPerRun = 10;
constexpr auto kQuiet = std::chrono::milliseconds(300);

struct Program {
    std::string name;
    std::vector<std::string> argv;  // the folder is appended for peers
    bool restoresSession = false;
    std::vector<std::string> toList;   // keys that show the folder as a list with columns
    std::vector<std::string> toIcons;  // keys that show it as icons, or none
};

// One event: the CPU it cost and the time until the window's picture
// settled; `settled` is false when the program was still busy at the limit.
struct Cost {
    double cpuMs = 0;
    double wallMs = 0;
    bool settled = false;
};

// The measurements of one run of one program, by row.
using RunSamples = std::map<std::string, std::vector<Cost>>;

class Window {
public:
    Window(::Display* d, ::Window w) : display_(d), window_(w) {}
    bool ok() const { return window_ != 0; }
    std::pair<int, int> size() const {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, window_, &a)) return {0, 0};
        return {a.width, a.height};
    }
    // A hash of what the window shows.
    std::uint64_t picture() const {
        const auto [w, h] = size();
        if (w <= 0 || h <= 0) return 0;
        XImage* image = XGetImage(display_, window_, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image) return 0;
        std::uint64_t hash = 1469598103934665603ull;
        const auto* bytes = reinterpret_cast<const unsigned char*>(image->data);
        const size_t n = size_t(image->bytes_per_line) * size_t(image->height);
        const auto* words = reinterpret_cast<const std::uint64_t*>(bytes);
        for (size_t i = 0; i < n / 8; ++i) hash = (hash ^ words[i]) * 1099511628211ull;
        XDestroyImage(image);
        return hash;
    }

private:
    ::Display* display_;
    ::Window window_;
};

// The largest visible window of the process.
::Window findWindow(::Display* display, pid_t pid) {
    const std::string cmd = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
    FILE* out = ::popen(cmd.c_str(), "r");
    if (!out) return 0;
    ::Window best = 0;
    long bestArea = 0;
    unsigned long id = 0;
    while (std::fscanf(out, "%lu", &id) == 1) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, ::Window(id), &a)) continue;
        const long area = long(a.width) * a.height;
        if (area > bestArea) {
            bestArea = area;
            best = ::Window(id);
        }
    }
    ::pclose(out);
    return best;
}

// Waits until the process's CPU time has not grown for `quiet`; false when
// it ended or the limit passed first.
bool waitSettled(pid_t pid, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
    const auto start = Clock::now();
    long last = -2;
    auto lastGrowth = start;
    while (Clock::now() - start < limit) {
        const long ticks = cpuTicks(pid);
        if (ticks < 0) return false;
        const auto now = Clock::now();
        if (ticks != last) {
            last = ticks;
            lastGrowth = now;
        }
        if (now - lastGrowth >= quiet) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void xdotool(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// Sends one input with xdotool and measures it (see Cost).
Cost drive(const Window& window, pid_t pid, const std::string& input, std::chrono::seconds limit) {
    std::uint64_t picture = window.picture();
    const long ticks0 = cpuTicks(pid);
    const double cpu0 = cpuMillis(pid);
    const auto start = Clock::now();
    xdotool(input);
    auto lastChange = start;
    bool changed = false;
    long ticks = ticks0;
    auto lastGrowth = Clock::now();
    Cost c;
    while (Clock::now() - start < limit) {
        const std::uint64_t now = window.picture();
        const auto t = Clock::now();
        if (now != picture) {
            picture = now;
            lastChange = t;
            changed = true;
        }
        if (const long k = cpuTicks(pid); k != ticks) {
            ticks = k;
            lastGrowth = t;
        }
        if (ticks < 0) break;
        if (t - std::max(lastChange, lastGrowth) >= kQuiet) {
            c.settled = true;
            break;
        }
    }
    // The clock tells growth to the nanosecond; the ticks, which any timer
    // moves in the end, only tell when the program went quiet.
    const double cpu1 = cpuMillis(pid);
    c.cpuMs = cpu0 >= 0 && cpu1 >= cpu0 ? cpu1 - cpu0 : double(std::max(0L, ticks - ticks0)) * msPerTick();
    c.wallMs = changed ? ms(lastChange - start) : 0;
    if (!c.settled) c.wallMs = ms(Clock::now() - start);
    return c;
}

// Several events of one kind after a first one: one Cost with the CPU time
// per event (their sum over their number) and the median time until the
// picture settled.
Cost driveSeveral(const Window& window, pid_t pid, const std::string& input, int count) {
    // One event first, untimed: what the first one after a listing builds
    // once is not a cost per event.
    drive(window, pid, input, std::chrono::seconds(10));
    double cpu = 0;
    std::vector<double> walls;
    bool settled = true;
    for (int i = 0; i < count; ++i) {
        const Cost c = drive(window, pid, input, std::chrono::seconds(10));
        cpu += c.cpuMs;
        walls.push_back(c.wallMs);
        settled = settled && c.settled;
    }
    return {cpu / count, median(walls), settled};
}

// The time from SIGTERM until the process has ended (the limit when it
// did not, then it is killed).
Cost terminate(pid_t pid, std::chrono::seconds limit) {
    const auto start = Clock::now();
    ::kill(pid, SIGTERM);
    Cost c;
    while (Clock::now() - start < limit) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            c.wallMs = ms(Clock::now() - start);
            c.settled = true;
            return c;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    c.wallMs = ms(Clock::now() - start);
    return c;
}

RunSamples measure(::Display* display, const Program& p, const fs::path& folder, const fs::path& root, int run,
                   int entries) {
    RunSamples out;
    auto env = freshEnvironment(root, run);
    const std::vector<std::string> argv = openingFolder(p.argv, p.restoresSession, folder, env);
    const pid_t pid = spawnWithEnvironment(argv, env);
    if (pid < 0) return out;
    bool shown = false;
    for (int i = 0; i < 900 && !shown; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return out;
        shown = windowShown(pid);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const Window window(display, shown ? findWindow(display, pid) : 0);
    if (!window.ok() || !waitSettled(pid, std::chrono::milliseconds(1000), std::chrono::seconds(120))) {
        terminate(pid, std::chrono::seconds(5));
        return out;
    }
    auto keys = [&](const std::vector<std::string>& ks) {
        for (const std::string& k : ks) xdotool("key " + k);
        waitSettled(pid, std::chrono::milliseconds(700), std::chrono::seconds(60));
    };
    // The list, focused by a click in its middle (which selects a row).
    keys(p.toList);
    const auto [w, h] = window.size();
    xdotool("mousemove " + std::to_string(w / 2) + " " + std::to_string(h / 2) + " click 1");
    waitSettled(pid, std::chrono::milliseconds(500), std::chrono::seconds(30));

    // What the program spends doing nothing: every event's figure holds at
    // least the quiet time after it.
    {
        const double before = cpuMillis(pid);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double after = cpuMillis(pid);
        if (before >= 0 && after >= before) out["idle"].push_back(Cost{(after - before) / 3, 0, true});
    }
    out["down"].push_back(driveSeveral(window, pid, "key Down", kEventsPerRun));
    out["pagedown"].push_back(driveSeveral(window, pid, "key Next", kEventsPerRun));
    out["wheel"].push_back(driveSeveral(window, pid, "click 5", kEventsPerRun));
    const auto allLimit = std::chrono::seconds(entries >= 50000 ? 30 : 15);
    out["selectall-list"].push_back(drive(window, pid, "key ctrl+a", allLimit));
    if (!p.toIcons.empty()) {
        xdotool("click 1");  // one item again
        waitSettled(pid, std::chrono::milliseconds(500), std::chrono::seconds(30));
        keys(p.toIcons);
        out["down-icons"].push_back(driveSeveral(window, pid, "key Down", kEventsPerRun));
        out["selectall-icons"].push_back(drive(window, pid, "key ctrl+a", allLimit));
    }
    out["sigterm"].push_back(terminate(pid, std::chrono::seconds(10)));
    return out;
}


// The median over the runs of one row, or absent when no run measured it.
std::optional<Cost> medianOf(const std::vector<Cost>& costs) {
    if (costs.empty()) return std::nullopt;
    std::vector<double> cpu, wall;
    bool settled = true;
    for (const Cost& c : costs) {
        cpu.push_back(c.cpuMs);
        wall.push_back(c.wallMs);
        settled = settled && c.settled;
    }
    return Cost{median(cpu), median(wall), settled};
}

std::string describe(const std::optional<Cost>& c) {
    if (!c) return "unavailable";
    char line[96];
    std::snprintf(line, sizeof line, "cpu %8.2f ms  until settled %8.1f ms%s", c->cpuMs, c->wallMs,
                  c->settled ? "" : " (still busy)");
    return line;
}

void row(const char* what, const std::optional<Cost>& ours, const char* peerName, const std::optional<Cost>& peer,
         const char* goal) {
    std::printf("%s\n  brindlex    %s\n  %-11s %s\n", what, describe(ours).c_str(), peerName, describe(peer).c_str());
    if (ours && peer && peer->cpuMs > 0 && peer->wallMs > 0)
        std::printf("  ratio       cpu %.2f  until settled %.2f   (goal %s)\n", ours->cpuMs / peer->cpuMs,
                    ours->wallMs / peer->wallMs, goal);
    else
        std::printf("  goal        %s\n", goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (!desktopToolsReady(argc, argv, "bench_selection")) return 0;
    const int entries = int(argValue(argc, argv, "--entries", 100000));
    const int runs = int(argValue(argc, argv, "--runs", 5));
    Scratch scratch(argc, argv);
    const fs::path root = scratch.root();
    PrivateDisplay x(root);
    if (!x.ok()) {
        std::printf("bench_selection: Xvfb did not start\n");
        return 1;
    }
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("bench_selection: cannot open the display\n");
        return 1;
    }

    std::vector<Program> programs;
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    fs::path ours = self / "brindlex";
    bool paneHidden = false;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--brindlex") ours = argv[i + 1];
        if (a == "--pane") paneHidden = std::string(argv[i + 1]) == "hidden";
    }
    // The first-run sheet would cover the folder: it is marked as done.
    std::vector<std::string> ourArgv = {ours.string(), "-onboardingCompleted", "YES", "-autoModelTried", "YES"};
    if (paneHidden) ourArgv.insert(ourArgv.end(), {"-rightPaneHidden", "YES"});
    programs.push_back({"brindlex", ourArgv, true, {"ctrl+1"}, {"ctrl+2"}});
    const std::optional<fs::path> dolphin = onPath("dolphin");
    if (dolphin) programs.push_back({"dolphin", {dolphin->string(), "--new-window"}, false, {"ctrl+3"}, {}});

    const fs::path folder = emptyFilesFolder(root, "big", entries);
    std::map<std::string, RunSamples> samples;
    int run = 0;
    for (int i = 0; i < runs; ++i)
        for (const Program& p : programs)
            for (auto& [key, costs] : measure(display, p, folder, root, run++, entries))
                for (const Cost& c : costs) samples[p.name][key].push_back(c);
    auto get = [&](const char* program, const char* key) { return medianOf(samples[program][key]); };

    std::printf("selection and scrolling in a folder of %d entries (median of %d alternating runs; CPU per event\n"
                "from its CPU clock, time until the window's picture stops changing; brindlex's right pane %s)%s\n",
                entries, runs, paneHidden ? "hidden" : "shown", dolphin ? "" : "; dolphin is not installed (scripts/install-deps.sh --bench)");
    row("Ctrl+A in the icon grid (peer: the table's Ctrl+A)", get("brindlex", "selectall-icons"), "table",
        get("brindlex", "selectall-list"), "<= 100 ms at 100k");
    row("the Down key in the file table", get("brindlex", "down"), "dolphin", get("dolphin", "down"),
        "<= 2 ms CPU per key");
    row("Page Down in the file table", get("brindlex", "pagedown"), "dolphin", get("dolphin", "pagedown"),
        "<= 2 ms CPU per key");
    row("the Down key in the icon grid", get("brindlex", "down-icons"), "dolphin", get("dolphin", "down"),
        "<= 2 ms CPU per key");
    row("a wheel step in the file table", get("brindlex", "wheel"), "dolphin", get("dolphin", "wheel"),
        "<= 2 ms per page, <= dolphin");
    row("select all in the file table", get("brindlex", "selectall-list"), "dolphin", get("dolphin", "selectall-list"),
        "<= 100 ms");
    row("SIGTERM after Ctrl+A in the icon grid, until the process ended", get("brindlex", "sigterm"), "dolphin",
        get("dolphin", "sigterm"), "<= 3 s whatever the main thread is doing");
    auto idle = [&](const char* program) {
        const auto c = get(program, "idle");
        return c ? c->cpuMs : -1.0;
    };
    std::printf("idle, CPU per second with nothing happening (each event above holds at least %.1f s of it)\n"
                "  brindlex    %8.2f ms\n  dolphin     %8.2f ms\n",
                std::chrono::duration<double>(kQuiet).count(), idle("brindlex"), idle("dolphin"));
    XCloseDisplay(display);
    return 0;
}
