// SPDX-License-Identifier: GPL-3.0-or-later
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
// runProcess starts a program and waits for it, bounded:
//  - standard input is /dev/null (or a descriptor the caller gives, read
//    from where it stands); standard output is captured up to a cap
//    (the rest is read and dropped, so the child never blocks on a full
//    pipe) or goes to a descriptor the caller gives; standard error is
//    drained while the child runs and only its last 16 non-blank lines kept,
//    each trimmed, invalid UTF-8 replaced, at most 300 user-perceived characters;
//  - the child leads its own process group. On cancel (the stop token or the
//    cancel check, each looked at every 50 ms until the group was signalled)
//    or at the deadline the whole group gets SIGTERM, and
//    SIGKILL 3 s later if it still runs, so helpers the tool started end too;
//  - the child's life is tied to the calling thread's: it gets SIGKILL when
//    the caller dies (PR_SET_PDEATHSIG, set in the child before exec and
//    checked against a caller that died before it was set), so a killed
//    program leaves no tool running;
//  - the child gets the caller's environment, with the options' entries in
//    place of those of the same names;
//  - the wait uses pidfd_open and poll, so no SIGCHLD handler is involved
//    and only this child is reaped;
//  - a program that cannot be started gives exitStatus -1 with the errno.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <vector>

#include <sys/types.h>

namespace platform {

struct SpawnResult {
    int err = 0;    // errno value, 0 on success
    pid_t pid = -1;  // the child, when started
    bool ok() const { return err == 0; }
    explicit operator bool() const { return ok(); }
};

// Starts `program` (an absolute path) with `args` after its own name, in
// `workingDirectory` when one is given (a folder that cannot be entered
// fails the start with its errno).
SpawnResult spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& workingDirectory = {});

// Where an executable called `name` is: first in each folder of `firstDirs`
// in order, then in every absolute folder of $PATH. Only regular files that
// the caller may execute count. A name that holds a "/" is taken as a path
// and checked as it is. Absent when nothing is found.
std::optional<std::filesystem::path> findExecutable(std::string_view name,
                                                    const std::vector<std::filesystem::path>& firstDirs = {});

struct RunOptions {
    std::filesystem::path workingDirectory;        // empty: the caller's
    std::chrono::milliseconds deadline{0};         // 0: none
    std::chrono::milliseconds killGrace{3000};     // SIGTERM to SIGKILL; 0: SIGKILL at once
    std::size_t outputCap = 16u << 20;             // bytes of stdout kept
    int inputFd = -1;                              // >= 0: the child's stdin, else /dev/null
    int outputFd = -1;                             // >= 0: stdout goes there, nothing is captured
    std::stop_token stop;                          // cancels the run
    std::function<bool()> cancelCheck;             // true: cancels the run (called on the caller's thread)
    std::vector<std::string> environment;          // "NAME=value" set for the child over the caller's
};

struct RunResult {
    int err = 0;              // errno when the program could not be started
    bool exited = false;      // ended by exit(); exitStatus holds its status
    int exitStatus = -1;      // -1 when not started or ended by a signal
    int signal = 0;           // the signal that ended the child, if one did
    bool timedOut = false;    // the deadline passed and the group was signalled
    bool cancelled = false;   // the stop token or the cancel check asked and the group was signalled
    bool outputTruncated = false;
    std::string output;       // captured stdout (up to outputCap bytes)
    std::string lastErrorLine;  // last non-blank line of stderr, trimmed, at most 300 characters
    std::vector<std::string> errorLines;  // the last 16 such lines, oldest first (lastErrorLine is the last)
    bool succeeded() const { return err == 0 && exited && exitStatus == 0 && !timedOut && !cancelled; }
};

// Runs `program` (an absolute path) with `args` after its own name and waits.
RunResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// runProcess for a check whose output nobody reads: stdout dropped, and at
// the deadline the group is killed (SIGKILL) at once.
RunResult runToEnd(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds deadline);

}  // namespace platform
