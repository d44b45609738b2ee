// Starting other programs without a shell.
//
// spawnDetached starts a program in its own session and forgets it:
//  - posix_spawn with POSIX_SPAWN_SETSID, so the child survives the caller
//    and no terminal signal of the caller's session reaches it;
//  - standard input, output and error on /dev/null, every other inherited
//    descriptor closed, the signal mask cleared and the common signals back
//    at their default disposition;
//  - the arguments go to the program as they are: no shell, no word
//    splitting, no globbing;
//  - the caller does not wait: a background thread reaps the child when it
//    ends, so a long-running caller collects no zombies.
// A failure to start (missing program, no execute permission, exec failure)
// comes back as the errno value; the child's own exit status is never seen.
//
// runToEnd starts a program the same way and waits for it, at most until a
// deadline, after which the child and its process group are killed (SIGKILL)
// and the child reaped; the caller learns how it ended. It never leaves a zombie behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

struct SpawnResult {
    int err = 0;    // errno value, 0 on success
    pid_t pid = -1;  // the child, when started
    bool ok() const { return err == 0; }
    explicit operator bool() const { return ok(); }
};

// Starts `program` (an absolute path) with `args` after its own name.
SpawnResult spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args);

struct RunResult {
    int err = 0;          // errno value when it could not be started or waited for
    bool exited = false;  // ended by exit(); exitStatus holds its status
    int exitStatus = -1;
    int signal = 0;       // the signal that ended it, when it did not exit
    bool timedOut = false;  // killed at the deadline
    bool succeeded() const { return err == 0 && exited && exitStatus == 0; }
};

// Starts `program` (an absolute path) with `args` and waits for it to end, at
// most `deadline`.
RunResult runToEnd(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds deadline);

// Where an executable called `name` is: first in each folder of `firstDirs`
// in order, then in every absolute folder of $PATH. Only regular files that
// the caller may execute count. A name that holds a "/" is taken as a path
// and checked as it is. Absent when nothing is found.
std::optional<std::filesystem::path> findExecutable(std::string_view name,
                                                    const std::vector<std::filesystem::path>& firstDirs = {});

}  // namespace platform
