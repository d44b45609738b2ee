// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the benchmarks: a scratch folder with its own base folder,
// timing of whole program runs (the peers the benchmarks compare with), small
// statistics, and a line-by-line session with a JSON-RPC server on pipes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace benchtools {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A temporary folder (in $TMPDIR, or the folder given as --dir DIR) that is
// BRINDLEX_HOME/HOME/XDG_* for this process and its children; removed at
// the end unless --keep is given.
class Scratch {
public:
    Scratch(int argc, char** argv);
    ~Scratch();
    fs::path root() const { return root_; }

private:
    fs::path root_;
    bool keep_ = false;
};

// Runs the program (absolute path) with stdout and stderr on /dev/null and
// returns the wall time in milliseconds; absent when it could not start or
// did not exit with status 0.
std::optional<double> timeRun(const std::vector<std::string>& argv);

// The median of several timed runs after one warm-up run.
std::optional<double> medianRun(const std::vector<std::string>& argv, int runs);

// An executable on PATH, or absent.
std::optional<fs::path> onPath(const std::string& name);

// A JSON-RPC server with its stdin and stdout on pipes (stderr to /dev/null).
class LineServer {
public:
    explicit LineServer(const std::vector<std::string>& argv);
    ~LineServer();
    bool ok() const { return pid_ > 0; }
    bool send(const std::string& line);
    std::optional<std::string> readLine();
    // Sends and waits for the answer with that id (skipping other lines).
    std::optional<std::string> roundTrip(const std::string& line);

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_;
};

// p-th percentile (0..100) of the samples, in the samples' unit.
double percentile(std::vector<double> samples, double p);
inline double median(std::vector<double> samples) { return percentile(std::move(samples), 50); }

// A duration in milliseconds.
inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
// The process's resident memory in bytes (/proc/self/statm); 0 when unreadable.
long residentBytes();

// "x.xx" with two decimals.
std::string fixed(double value);

// The value after `name` on the command line, or `fallback`.
std::uint64_t argValue(int argc, char** argv, const char* name, std::uint64_t fallback);
// One line "what  ours … ms  peer … ms  ratio … (goal <= …)", or the
// peer's failure.
void reportRatio(const char* what, double ours, std::optional<double> peer, const char* peerName, double goal);

// A file of `size` pseudo-random bytes (incompressible, not sparse).
void writeBytes(const fs::path& p, std::uint64_t size);
// A mixed tree of about `total` bytes: a fifth in 4–60 KiB files, a third
// in 1–4 MiB files, the rest in 256 MiB files.
void mixedTree(const fs::path& root, std::uint64_t total);

// The process's CPU time (user + system, every thread) in clock ticks from
// /proc/PID/stat; -1 when unreadable.
long cpuTicks(pid_t pid);
// Milliseconds per clock tick of cpuTicks().
double msPerTick();
// The same CPU time in milliseconds to the nanosecond, from the process's
// CPU clock (threads that have ended included); -1 when it has no clock
// any more.
double cpuMillis(pid_t pid);

// A fresh home for one run of a desktop program under `root` (HOME, the XDG
// folders, BRINDLEX_HOME): the environment entries a child gets, the
// base folder last.
std::vector<std::string> freshEnvironment(const fs::path& root, int run);
// Starts the program with the environment entries added (stdout and stderr
// on /dev/null); the pid, or -1.
pid_t spawnWithEnvironment(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// The arguments that open `folder` in a desktop program on the fresh home
// of `env` (freshEnvironment): brindlex (`restoresSession`) gets it as
// its saved session, a peer on its command line.
std::vector<std::string> openingFolder(std::vector<std::string> argv, bool restoresSession, const fs::path& folder,
                                       const std::vector<std::string>& env);
// A folder `root`/`name` of `entries` empty files "file-NNNNNN.txt".
fs::path emptyFilesFolder(const fs::path& root, const std::string& name, int entries);
// For a benchmark of desktop programs: runs it again under
// dbus-run-session when there is no session bus (not returning then), and
// says so and answers false when Xvfb or xdotool is missing.
bool desktopToolsReady(int argc, char** argv, const char* bench);
// Whether the process has a visible window on $DISPLAY (xdotool).
bool windowShown(pid_t pid);

// A private Xvfb (1280x800x24) whose display is $DISPLAY for this process
// and its children while it lives; ok() is false when it did not start.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const fs::path& root);
    ~PrivateDisplay();
    bool ok() const { return !display_.empty(); }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Five runs a side in turns, the side that goes first changing every run.
template <class Ours, class Theirs>
void inTurns(Ours&& ours, Theirs&& theirs, int runs = 5) {
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            ours();
            theirs();
        } else {
            theirs();
            ours();
        }
    }
}

}  // namespace benchtools
