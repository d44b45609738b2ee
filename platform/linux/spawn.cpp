// SPDX-License-Identifier: GPL-3.0-or-later
// spawnDetached, runProcess (and runToEnd over it) and findExecutable on Linux: posix_spawn (glibc
// runs it as a vfork-style clone, so an exec failure is reported to the
// caller), /dev/null for standard input and closefrom for everything past the
// standard streams. spawnDetached uses POSIX_SPAWN_SETSID; runProcess forks
// (to tie the child's life to the caller's) into a process group of its
// own, with pipes for stdout and stderr, and one poll loop over both pipes
// and a pidfd. See platform/spawn.h for the invariants.
#include "platform/spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/ownedthread.h"
#include "platform/text.h"

extern char** environ;

namespace platform {

namespace {

// The signals whose disposition a child gets back at their default, in case
// the caller ignores them (brindlex-mcp and bx ignore SIGPIPE).
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM};

bool isExecutableFile(const std::filesystem::path& p) {
    struct stat st {};
    if (fsSyscalls().fstatat(AT_FDCWD, p.c_str(), &st, 0) != 0) return false;
    if (!S_ISREG(st.st_mode)) return false;
    return fsSyscalls().faccessat(AT_FDCWD, p.c_str(), X_OK, 0) == 0;
}

// The reaper of the children spawnDetached started: one thread that sleeps
// in poll on a pidfd per child and on an eventfd that wakes it for a new
// child or for its end (children without a pidfd, on an old kernel, are
// asked once a second). It is a static, so its thread stops and is joined
// when main returns; a child still running then is reaped by init once the
// process is gone. The thread holds only the shared queue, never the object.
class Reaper {
public:
    static Reaper& shared() {
        static Reaper r;
        return r;
    }

    void add(pid_t pid) {
        {
            std::lock_guard<std::mutex> g(queue_->m);
            queue_->added.push_back(pid);
        }
        queue_->wake();
    }

private:
    struct Queue {
        std::mutex m;
        std::vector<pid_t> added;
        Fd wakeFd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
        void wake() const {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
        }
    };
    struct Child {
        pid_t pid;
        Fd pidfd;
    };

    static void run(const std::shared_ptr<Queue>& queue, const std::stop_token& stop) {
        const std::stop_callback wakeOnStop(stop, [&queue] { queue->wake(); });
        std::vector<Child> children;
        std::vector<pollfd> fds;
        while (!stop.stop_requested()) {
            {
                std::lock_guard<std::mutex> g(queue->m);
                for (pid_t pid : queue->added)
                    children.push_back({pid, Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))});
                queue->added.clear();
            }
            fds.assign(1, pollfd{queue->wakeFd.get(), POLLIN, 0});
            bool asking = !queue->wakeFd.valid();
            for (const Child& c : children) {
                fds.push_back({c.pidfd.get(), POLLIN, 0});
                asking = asking || !c.pidfd.valid();
            }
            if (::poll(fds.data(), fds.size(), asking ? 1000 : -1) < 0 && errno != EINTR) return;
            if (fds[0].revents) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(queue->wakeFd.get(), &count, sizeof count);
            }
            std::vector<Child> running;
            for (std::size_t i = 0; i < children.size(); ++i) {
                Child& c = children[i];
                if (c.pidfd.valid() && !fds[i + 1].revents) {
                    running.push_back(std::move(c));
                    continue;
                }
                int status = 0;
                const pid_t w = ::waitpid(c.pid, &status, WNOHANG);
                if (w == 0 || (w < 0 && errno != ECHILD)) running.push_back(std::move(c));
            }
            children = std::move(running);
        }
    }

    Reaper()
        : queue_(std::make_shared<Queue>()),
          thread_([queue = queue_](std::stop_token stop) { run(queue, stop); }, std::chrono::seconds(2)) {}

    std::shared_ptr<Queue> queue_;
    OwnedThread thread_;  // last: stops and joins before the queue goes
};

struct ArgvStorage {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    ArgvStorage(const std::filesystem::path& program, const std::vector<std::string>& args) {
        storage.reserve(args.size() + 1);
        storage.push_back(program.string());
        for (const auto& a : args) storage.push_back(a);
        argv.reserve(storage.size() + 1);
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
};

int setDefaultSignals(posix_spawnattr_t* attr, short extraFlags) {
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kDefaultSignals) sigaddset(&defaults, sig);
    int rc = posix_spawnattr_setsigmask(attr, &emptyMask);
    rc = rc ? rc : posix_spawnattr_setsigdefault(attr, &defaults);
    rc = rc ? rc : posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
    return rc;
}

// The caller's environment with `overrides` ("NAME=value") in place of the
// entries of the same names.
struct EnvStorage {
    std::vector<std::string> storage;
    std::vector<char*> envp;
    explicit EnvStorage(const std::vector<std::string>& overrides) {
        auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
        for (char** e = environ; e && *e; ++e) {
            const std::string_view entry(*e);
            const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                              [&](const std::string& o) { return nameOf(o) == nameOf(entry); });
            if (!replaced) storage.emplace_back(entry);
        }
        storage.insert(storage.end(), overrides.begin(), overrides.end());
        for (auto& s : storage) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// Initialises the spawn actions and attributes, lets `setup` fill them,
// starts the program and releases both; the errno value of the first step
// that failed, or 0 with `pid` set.
template <class Setup>
int spawnWith(pid_t& pid, const std::filesystem::path& program, const std::vector<std::string>& args, Setup setup,
              char** envp = environ) {
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return rc;
    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    int rc = setup(&actions, &attr);
    if (rc == 0) {
        ArgvStorage argv(program, args);
        rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.argv.data(), envp);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Starts the child of runProcess. posix_spawn has no step for
// PR_SET_PDEATHSIG, so this one forks: every signal is blocked around the
// fork (no handler of ours runs in the child), the child does only
// async-signal-safe calls, and an exec failure comes back through a
// close-on-exec pipe. The errno value of the failure, or 0 with `pid` set.
struct TiedStart {
    const std::filesystem::path& program;
    char* const* argv;
    char* const* envp;
    const std::filesystem::path& workingDirectory;
    int inputFd;  // < 0: /dev/null
    int outputFd;
    int errorFd;
};

[[noreturn]] void reportAndExit(int report, int err) {
    while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void tiedChild(const TiedStart& s, pid_t parent, int report) {
    auto fail = [&report](int err) { reportAndExit(report, err); };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);  // the caller died before the tie
    if (::setpgid(0, 0) != 0) fail(errno);
    if (!s.workingDirectory.empty() && ::chdir(s.workingDirectory.c_str()) != 0) fail(errno);
    int input = s.inputFd;
    if (input < 0 && (input = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) fail(errno);
    if (::dup2(input, 0) < 0 || ::dup2(s.outputFd, 1) < 0 || ::dup2(s.errorFd, 2) < 0) fail(errno);
    if (report != 3) {
        if (::dup2(report, 3) < 0) fail(errno);
        report = 3;
        ::fcntl(report, F_SETFD, FD_CLOEXEC);
    }
    ::close_range(4, ~0U, 0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : kDefaultSignals) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(s.program.c_str(), s.argv, s.envp);
    reportAndExit(report, errno);
}

int startTied(pid_t& pid, const TiedStart& s) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    Fd reportRead(report[0]), reportWrite(report[1]);
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) tiedChild(s, parent, reportWrite.get());
    const int forkErr = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (child < 0) return forkErr;
    reportWrite = Fd();
    int err = 0;
    ssize_t n;
    while ((n = ::read(reportRead.get(), &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof err)) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return err ? err : ECHILD;
    }
    pid = child;
    return 0;
}

}  // namespace

SpawnResult spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& workingDirectory) {
    if (program.empty() || !program.is_absolute()) return {ENOENT, -1};
    pid_t pid = -1;
    const int rc = spawnWith(pid, program, args, [&](posix_spawn_file_actions_t* actions, posix_spawnattr_t* attr) {
        int r = workingDirectory.empty()
                    ? 0
                    : posix_spawn_file_actions_addchdir_np(actions, workingDirectory.c_str());
        r = r ? r : posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
        r = r ? r : posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
        r = r ? r : posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
        r = r ? r : posix_spawn_file_actions_addclosefrom_np(actions, 3);
        return r ? r : setDefaultSignals(attr, POSIX_SPAWN_SETSID);
    });
    if (rc != 0) return {rc, -1};
    try {
        Reaper::shared().add(pid);
    } catch (const std::system_error&) {
        // No thread to spare: the child is reaped by init once we exit.
    }
    return {0, pid};
}

std::optional<std::filesystem::path> findExecutable(std::string_view name,
                                                    const std::vector<std::filesystem::path>& firstDirs) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path p{std::string(name)};
        if (isExecutableFile(p)) return p;
        return std::nullopt;
    }
    for (const auto& dir : firstDirs) {
        if (dir.empty()) continue;
        auto candidate = dir / std::string(name);
        if (isExecutableFile(candidate)) return candidate;
    }
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // Empty and relative entries would search the current folder: skipped.
        if (!dir.empty() && dir.front() == '/') {
            auto candidate = std::filesystem::path(std::string(dir)) / std::string(name);
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

namespace {

constexpr std::size_t kLastLineMax = 300;        // user-perceived characters
constexpr std::size_t kLineBytesKept = 300 * 16;  // bytes of one line kept before the cut
constexpr std::size_t kLinesKept = 16;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Keeps the last kLinesKept lines of everything fed to it that are not
// blank (the first kLineBytesKept bytes of each); lines() trims them,
// replaces invalid UTF-8 and cuts each to kLastLineMax user-perceived
// characters.
class LastLines {
public:
    void feed(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\n' || c == '\r') {
                keep(std::move(current_));
                current_.clear();
            } else if (current_.size() < kLineBytesKept) {
                current_.push_back(c);
            }
        }
    }
    std::vector<std::string> lines() const {
        std::deque<std::string> all = kept_;
        if (!blank(current_)) {
            all.push_back(current_);
            if (all.size() > kLinesKept) all.pop_front();
        }
        std::vector<std::string> out;
        for (const std::string& raw : all) {
            std::string_view line = raw;
            while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
            while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
            out.push_back(firstGraphemes(sanitizedUtf8(line), kLastLineMax));
        }
        return out;
    }

private:
    static bool blank(const std::string& s) { return std::all_of(s.begin(), s.end(), isBlank); }
    void keep(std::string line) {
        if (blank(line)) return;
        kept_.push_back(std::move(line));
        if (kept_.size() > kLinesKept) kept_.pop_front();
    }
    std::string current_;
    std::deque<std::string> kept_;
};

// Reads what the pipe has now; false at end of file or on an error.
bool drain(int fd, std::string* keep, std::size_t cap, bool* truncated, LastLines* line) {
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (keep) {
                const std::size_t room = cap > keep->size() ? cap - keep->size() : 0;
                const std::size_t take = std::min(room, static_cast<std::size_t>(n));
                keep->append(buf, take);
                if (take < static_cast<std::size_t>(n)) *truncated = true;
            }
            if (line) line->feed(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

RunResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    RunResult result;
    if (program.empty() || !program.is_absolute()) {
        result.err = ENOENT;
        return result;
    }
    const auto cancelAsked = [&options] {
        return options.stop.stop_requested() || (options.cancelCheck && options.cancelCheck());
    };
    if (cancelAsked()) {
        result.cancelled = true;
        return result;
    }

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    const bool capture = options.outputFd < 0;
    if ((capture && ::pipe2(outPipe, O_CLOEXEC | O_NONBLOCK) != 0) || ::pipe2(errPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.err = errno;
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0) ::close(fd);
        return result;
    }
    Fd outRead(outPipe[0]), outWrite(outPipe[1]), errRead(errPipe[0]), errWrite(errPipe[1]);
    // The child's ends must block, whatever the parent's do.
    if (capture) ::fcntl(outWrite.get(), F_SETFL, ::fcntl(outWrite.get(), F_GETFL) & ~O_NONBLOCK);
    ::fcntl(errWrite.get(), F_SETFL, ::fcntl(errWrite.get(), F_GETFL) & ~O_NONBLOCK);

    pid_t pid = -1;
    std::optional<EnvStorage> env;
    if (!options.environment.empty()) env.emplace(options.environment);
    const int outTarget = capture ? outWrite.get() : options.outputFd;
    const int errTarget = errWrite.get();
    const ArgvStorage argv(program, args);
    const int rc = startTied(pid, TiedStart{program, argv.argv.data(), env ? env->envp.data() : environ,
                                            options.workingDirectory, options.inputFd, outTarget, errTarget});
    outWrite = Fd();
    errWrite = Fd();
    if (rc != 0) {
        result.err = rc;
        return result;
    }

    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::optional<Clock::time_point> termSent;
    bool killSent = false;
    bool outOpen = capture, errOpen = true;
    LastLines errLines;

    auto signalGroup = [&](int sig) { ::kill(-pid, sig); };
    bool exited = false;
    bool lost = false;  // reaped by someone else: the status is unknown
    int status = 0;
    while (!exited) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, pidIdx = -1;
        if (outOpen) { outIdx = n; fds[n++] = {outRead.get(), POLLIN, 0}; }
        if (errOpen) { errIdx = n; fds[n++] = {errRead.get(), POLLIN, 0}; }
        if (pidfd.get() >= 0) { pidIdx = n; fds[n++] = {pidfd.get(), POLLIN, 0}; }
        const int ready = ::poll(fds, static_cast<nfds_t>(n), 50);
        if (ready > 0) {
            if (outIdx >= 0 && fds[outIdx].revents)
                outOpen = drain(outRead.get(), &result.output, options.outputCap, &result.outputTruncated, nullptr);
            if (errIdx >= 0 && fds[errIdx].revents) errOpen = drain(errRead.get(), nullptr, 0, nullptr, &errLines);
        }
        // Without a pidfd (old kernel), ask without blocking on every round.
        if (pidIdx < 0 || (ready > 0 && fds[pidIdx].revents)) {
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) exited = true;
            else if (w < 0 && errno != EINTR) {
                exited = true;
                lost = true;
            }
        }
        if (exited) break;

        const auto now = Clock::now();
        if (!termSent) {
            if (cancelAsked()) result.cancelled = true;
            else if (options.deadline.count() > 0 && now - started >= options.deadline) result.timedOut = true;
            if (result.cancelled || result.timedOut) {
                const bool atOnce = options.killGrace.count() <= 0;
                signalGroup(atOnce ? SIGKILL : SIGTERM);
                termSent = now;
                killSent = atOnce;
            }
        } else if (!killSent && now - *termSent >= options.killGrace) {
            signalGroup(SIGKILL);
            killSent = true;
        }
    }
    // The child is gone: take what its pipes still hold, without waiting for
    // helpers that may keep them open.
    if (outOpen) drain(outRead.get(), &result.output, options.outputCap, &result.outputTruncated, nullptr);
    if (errOpen) drain(errRead.get(), nullptr, 0, nullptr, &errLines);
    if (termSent && !killSent) signalGroup(SIGKILL);  // helpers of a stopped tool

    if (lost) {
        result.exitStatus = -1;
    } else if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.errorLines = errLines.lines();
    if (!result.errorLines.empty()) result.lastErrorLine = result.errorLines.back();
    return result;
}

RunResult runToEnd(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds deadline) {
    RunOptions options;
    options.deadline = deadline;
    options.killGrace = std::chrono::milliseconds(0);
    options.outputCap = 0;
    return runProcess(program, args, options);
}

}  // namespace platform
