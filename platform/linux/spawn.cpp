// spawnDetached and findExecutable on Linux: posix_spawn (glibc runs it as a
// vfork-style clone, so an exec failure is reported to the caller) with
// POSIX_SPAWN_SETSID, /dev/null for the standard streams and closefrom for
// everything else. See platform/spawn.h for the invariants.
#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"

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

void reapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child is reaped by init once we exit.
    }
}

}  // namespace

SpawnResult spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    if (program.empty() || !program.is_absolute()) return {ENOENT, -1};

    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return {rc, -1};
    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return {rc, -1};
    }

    int rc = 0;
    rc = rc ? rc : posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    rc = rc ? rc : posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    rc = rc ? rc : posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    rc = rc ? rc : posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kDefaultSignals) sigaddset(&defaults, sig);
    rc = rc ? rc : posix_spawnattr_setsigmask(&attr, &emptyMask);
    rc = rc ? rc : posix_spawnattr_setsigdefault(&attr, &defaults);
    rc = rc ? rc : posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    if (rc == 0) {
        std::vector<std::string> storage;
        storage.reserve(args.size() + 1);
        storage.push_back(program.string());
        for (const auto& a : args) storage.push_back(a);
        std::vector<char*> argv;
        argv.reserve(storage.size() + 1);
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    }

    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {rc, -1};
    reapInBackground(pid);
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

}  // namespace platform
