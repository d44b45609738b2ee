// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the benchmarks (see benchsupport.h).
#include "benchsupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/spawn.h"

// Starts and times child programs, builds scratch folders and test data, and reduces samples to
// percentiles for the benchmarks. Timed runs and the line server go through one spawner, which
// connects a stream to /dev/null unless it is given a descriptor. Scratch and PrivateDisplay
// change this process's own environment, so they must be built before the children meant to
// inherit it. The desktop helpers instead give each run its own folders and lay them over that
// environment after a fork.
extern char** environ;

namespace benchtools {

// Exits the process when the folder can't be made, so a constructed Scratch has a root. Programs
// started later find their home, config and data below it, not in the user's own folders.
Scratch::Scratch(int argc, char** argv) {
    fs::path parent = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) parent = argv[++i];
        if (a == "--keep") keep_ = true;
    }
    // mkdtemp writes the chosen name over the six X's in place, so the string must be writable and
    // holds the real path afterwards.
    std::string templ = (parent / "brindlex-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    root_ = fs::canonical(templ);
    for (const char* sub : {"base", "home", "config", "data"}) fs::create_directories(root_ / sub);
    ::setenv("BRINDLEX_HOME", (root_ / "base").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
}

Scratch::~Scratch() {
    if (keep_) {
        std::printf("kept %s\n", root_.c_str());
        return;
    }
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

namespace {

// A negative descriptor means /dev/null. argv must not be empty and its first element must be a
// path, since posix_spawn, unlike posix_spawnp, doesn't search PATH. Returns -1 when the spawn
// fails; otherwise the caller has to reap the child.
pid_t spawnQuiet(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The duplicate made by dup2 loses close-on-exec, so a pipe end opened with O_CLOEXEC reaches
    // the child as stream 0 or 1.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> storage = argv;
    std::vector<char*> args;
    for (auto& s : storage) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, storage[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace

// The time runs from before the spawn until the child is reaped, so process start-up counts. A
// child killed by a signal or exiting non-zero gives no time.
std::optional<double> timeRun(const std::vector<std::string>& argv) {
    auto start = Clock::now();
    pid_t pid = spawnQuiet(argv, -1, -1);
    if (pid < 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The first run warms the caches and its time is dropped. One failed run voids the whole
// measurement, so no median comes from fewer samples than asked for.
std::optional<double> medianRun(const std::vector<std::string>& argv, int runs) {
    if (!timeRun(argv)) return std::nullopt;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t = timeRun(argv);
        if (!t) return std::nullopt;
        times.push_back(*t);
    }
    return percentile(times, 50);
}

std::optional<fs::path> onPath(const std::string& name) { return platform::findExecutable(name); }

// The second number in statm is the resident size in pages, hence the page size factor.
long residentBytes() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(f >> pages >> resident)) return 0;
    return resident * sysconf(_SC_PAGESIZE);
}

LineServer::LineServer(const std::vector<std::string>& argv) {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    // The parent closes its copies of the child's ends straight after this. If it kept the write
    // end, reading would never see end of file once the child is gone.
    pid_ = spawnQuiet(argv, toChild[0], fromChild[1]);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
}

// Closing the pipes first gives the child end of input, its cue to leave. It gets about 2 s (200
// waits of 10 ms) before it is killed; the last wait blocks so that no zombie stays.
LineServer::~LineServer() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            ::usleep(10000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
}

bool LineServer::send(const std::string& line) { return platform::writeAll(in_, line + "\n").ok(); }

std::optional<std::string> LineServer::readLine() {
    char buf[1 << 16];
    while (true) {
        // One read may bring several lines or part of one. After "a\nb\nc", this call returns "a",
        // the next returns "b" without reading, and "c" waits in pending_ for its line feed.
        if (auto feed = pending_.find('\n'); feed != std::string::npos) {
            std::string line = pending_.substr(0, feed);
            pending_.erase(0, feed + 1);
            return line;
        }
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

// Looks at the text without parsing it and doesn't compare ids, so one request should be
// outstanding at a time. A line with both words is taken as the answer, because a result may
// itself contain a "method" member.
std::optional<std::string> LineServer::roundTrip(const std::string& line) {
    if (!send(line)) return std::nullopt;
    while (true) {
        auto answer = readLine();
        if (!answer) return std::nullopt;
        // Server-initiated requests and notifications have a "method".
        if (answer->find("\"method\"") == std::string::npos || answer->find("\"result\"") != std::string::npos) return answer;
    }
}

// Interpolates between the two nearest samples: for 10, 20, 30, 40 and p = 50 the rank is 1.5,
// giving 20 + 10 * 0.5 = 25. The samples are taken by value, so sorting leaves the caller's order
// alone. p must lie in 0 to 100.
double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    double rank = p / 100.0 * static_cast<double>(samples.size() - 1);
    size_t lo = static_cast<size_t>(std::floor(rank));
    // At p = 100 the rank is the last index, and without this bound hi would point past the end.
    size_t hi = std::min(samples.size() - 1, lo + 1);
    double frac = rank - static_cast<double>(lo);
    return samples[lo] + (samples[hi] - samples[lo]) * frac;
}

std::string fixed(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

void writeBytes(const fs::path& p, std::uint64_t size) {
    // Filled once, on first use, from a fixed seed: the bytes are the same in each run and don't
    // compress like zeros would. Larger files repeat the block.
    static const std::string block = [] {
        std::string s(1 << 20, '\0');
        std::uint32_t x = 2463534242u;
        for (auto& c : s) {
            // The xorshift state must start non-zero, as zero would stay zero for good.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return s;
    }();
    std::ofstream out(p, std::ios::binary);
    while (size > 0) {
        std::uint64_t n = std::min<std::uint64_t>(size, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

// The small and medium groups may overshoot their share by part of a file, while the large group
// ends exactly on its share. A large share of 700 MiB becomes files of 256, 256 and 188 MiB. The
// index runs on through the three groups, so sizes keep varying.
void mixedTree(const fs::path& root, std::uint64_t total) {
    fs::create_directories(root);
    std::uint64_t small = total / 5, medium = total / 3, large = total - small - medium;
    int i = 0;
    for (std::uint64_t done = 0; done < small; ++i) {
        fs::path dir = root / ("s" + std::to_string(i / 200));
        fs::create_directories(dir);
        // Spreads sizes from 4096 to 61439 bytes without randomness: i = 1 gives 12015, i = 8
        // gives 4096 + 63352 % 57344 = 10104.
        std::uint64_t n = 4096 + (static_cast<std::uint64_t>(i) * 7919 % 57344);
        writeBytes(dir / ("f" + std::to_string(i)), n);
        done += n;
    }
    for (std::uint64_t done = 0; done < medium; ++i) {
        std::uint64_t n = (1ull << 20) + (static_cast<std::uint64_t>(i) * 104729 % (3ull << 20));
        writeBytes(root / ("m" + std::to_string(i)), n);
        done += n;
    }
    for (std::uint64_t done = 0; done < large; ++i) {
        std::uint64_t n = std::min<std::uint64_t>(256ull << 20, large - done);
        writeBytes(root / ("l" + std::to_string(i)), n);
        done += n;
    }
}

// The first match wins. A name given as the last argument has no value and yields the fallback; a
// value that isn't a number makes stoull throw.
std::uint64_t argValue(int argc, char** argv, const char* name, std::uint64_t fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return std::stoull(argv[i + 1]);
    return fallback;
}

void reportRatio(const char* what, double ours, std::optional<double> peer, const char* peerName, double goal) {
    if (!peer) {
        std::printf("%-40s ours %9.1f ms   %s failed\n", what, ours, peerName);
        return;
    }
    std::printf("%-40s ours %9.1f ms   %s %9.1f ms   ratio %.3f (goal <= %.2f)\n", what, ours, peerName, *peer,
                ours / *peer, goal);
}

long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The program name in parentheses may itself contain spaces and parentheses, so fields are
    // counted from the last one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // The first field after the name is number 3, the state; 14 and 15 are user and system time in
    // clock ticks.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// At 100 ticks a second, one tick is 10 ms.
double msPerTick() { return 1000.0 / double(::sysconf(_SC_CLK_TCK)); }

// Reads the process's CPU clock, which resolves far finer than the ticks of cpuTicks. Returns -1
// when the process can't be queried.
double cpuMillis(pid_t pid) {
    clockid_t clock{};
    if (::clock_getcpuclockid(pid, &clock) != 0) return -1;
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) return -1;
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::vector<std::string> freshEnvironment(const fs::path& root, int run) {
    const fs::path home = root / ("run-" + std::to_string(run));
    fs::remove_all(home);
    for (const char* sub : {"config", "data", "cache", "run", "base"}) fs::create_directories(home / sub);
    fs::permissions(home / "run", fs::perms::owner_all);
    // BRINDLEX_HOME must stay last, because openingFolder takes it from the back of this list.
    return {"HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "QT_QPA_PLATFORM=xcb",
            "BRINDLEX_HOME=" + (home / "base").string()};
}

// The variables are added to the inherited environment, so a DISPLAY set by PrivateDisplay still
// reaches the program. A failed exec shows up only as exit status 127, not in the returned pid.
pid_t spawnWithEnvironment(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // putenv keeps the pointer itself, so each string needs a copy that outlives the loop.
        for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// A program that restores its session gets the folder through a session file instead of an
// argument, so this must run after freshEnvironment has made the base folder and before the
// program starts.
std::vector<std::string> openingFolder(std::vector<std::string> argv, bool restoresSession, const fs::path& folder,
                                       const std::vector<std::string>& env) {
    if (!restoresSession) {
        argv.push_back(folder.string());
        return argv;
    }
    const std::string base = env.back().substr(std::string("BRINDLEX_HOME=").size());
    std::ofstream(fs::path(base) / "session.json")
        << "{\"active\":0,\"layout\":\"single\",\"panes\":[\"" << folder.string() << "\"]}\n";
    return argv;
}

fs::path emptyFilesFolder(const fs::path& root, const std::string& name, int entries) {
    const fs::path dir = root / name;
    fs::create_directories(dir);
    char file[64];
    for (int i = 0; i < entries; ++i) {
        // Zero padding makes name order equal number order: file-000002 sorts before file-000010.
        std::snprintf(file, sizeof file, "file-%06d.txt", i);
        const int fd = ::open((dir / file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    return dir;
}

bool desktopToolsReady(int argc, char** argv, const char* bench) {
    // Without a session bus the process replaces itself with the same command under
    // dbus-run-session. main then starts over with the address set, so this branch isn't taken
    // twice; work done before the call is repeated.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && onPath("dbus-run-session")) {
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("dbus-run-session", args.data());
    }
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!onPath(tool)) {
            std::printf("%s: %s is not installed (scripts/install-deps.sh)\n", bench, tool);
            return false;
        }
    }
    return true;
}

bool windowShown(pid_t pid) {
    const std::string cmd = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Xvfb picks a free display number and writes it to descriptor 5 once it is ready, so a number in
// the file also means the server is up.
PrivateDisplay::PrivateDisplay(const fs::path& root) {
    const fs::path displayFile = root / "display";
    pid_ = ::fork();
    if (pid_ == 0) {
        const int fd = ::open(displayFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 5);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "5", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
        ::_exit(127);
    }
    // Waits up to about 5 s (100 times 50 ms). A file holding 99 sets DISPLAY to ":99"; if no
    // number arrives, DISPLAY keeps its value.
    for (int i = 0; i < 100 && display_.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(displayFile);
        std::getline(in, display_);
    }
    if (!display_.empty()) ::setenv("DISPLAY", (":" + display_).c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
    // After a failed fork pid_ is -1, and kill would then signal every process this user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace benchtools
