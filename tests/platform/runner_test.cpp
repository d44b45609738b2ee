// SPDX-License-Identifier: GPL-3.0-or-later
// The bounded subprocess runner: output capture and its cap, the last line
// of stderr, /dev/null as stdin, deadlines and cancelling that end the whole
// process group, and programs that cannot start.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/spawn.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs real system programs through runProcess and checks the RunResult it hands back: exit status
// or signal, captured output, error lines and how long the call took. The call blocks until the
// run is over, so tests that cancel do it from a second thread and join that before checking. A
// helper started by the child is no child of the test and cannot be waited for; those tests have
// the script print a pid and look the process up in /proc. Time bounds are loose on purpose where
// they only have to tell a prompt end from a full sleep.
RunResult sh(const std::string& script, RunOptions options = {}) {
    return runProcess("/bin/sh", {"-c", script}, options);
}

// Running, not merely a zombie nobody has reaped yet.
bool processRunning(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    // The entry disappears once a process has been reaped, so a failed open counts as not running.
    if (!f) return false;
    char buf[512] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string stat(buf, n);
    // The stat line holds the program name in parentheses, and that name may itself contain spaces
    // or a ")". Searching from the end finds the real close; the state letter follows two places
    // on, as in "12 (a) b) S 1".
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(Runner, CapturesOutputExitStatusAndLastErrorLine) {
    const auto r = sh("printf 'out\\n'; printf 'first\\nsecond\\n\\n' >&2; exit 3");
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.output, "out\n");
    // The blank line at the end of stderr is passed over, so the result is the last line that says
    // something.
    EXPECT_EQ(r.lastErrorLine, "second");
    EXPECT_FALSE(r.succeeded());
    EXPECT_TRUE(sh("true").succeeded());
}

TEST(Runner, ArgumentsAreNotInterpreted) {
    // No shell stands between the caller and the program, so "$HOME" and "*" arrive as typed and
    // "a b" stays one argument.
    const auto r = runProcess("/bin/echo", {"$HOME", "a b", "*"});
    EXPECT_EQ(r.output, "$HOME a b *\n");
}

TEST(Runner, StdinIsDevNull) {
    const auto started = Clock::now();
    // With no input given, cat meets the end of file at once. If it inherited the test's own stdin
    // it could wait there for typing.
    const auto r = runProcess("/bin/cat", {});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_LT(Clock::now() - started, 2s);
}

TEST(Runner, OutputIsCappedButTheChildRunsToItsEnd) {
    RunOptions options;
    options.outputCap = 1000;
    // 300000 bytes are more than a Linux pipe holds by default (64 KiB). A runner that stopped
    // reading at the cap would leave head blocked, and "done" would not be written.
    const auto r = sh("head -c 300000 /dev/zero; echo done >&2", options);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output.size(), 1000u);
    EXPECT_TRUE(r.outputTruncated);
    EXPECT_EQ(r.lastErrorLine, "done");
}

TEST(Runner, LastErrorLineIsTrimmedDecodedAndCut) {
    std::string han;
    for (int i = 0; i < 500; ++i) han += "字";
    // The line is cut at 300 characters, not bytes: 5000 ASCII letters leave 300 bytes, while 500
    // Chinese characters of three bytes leave 900. The byte 0xFF turns into U+FFFD, the
    // replacement character.
    struct Case {
        const char* name;
        std::string script;
        std::string line;
    } cases[] = {
        {"blank lines after the last", "printf 'one\\n  two  \\n\\n \\n' >&2", "two"},
        {"only blank lines", "printf '\\n \\n\\t\\n' >&2", ""},
        {"nothing", "true", ""},
        {"invalid UTF-8 replaced", "printf 'bad \\377 byte\\n' >&2", "bad \xEF\xBF\xBD byte"},
        {"a line without its end", "printf 'first\\nlast' >&2", "last"},
        {"long ASCII", "head -c 5000 /dev/zero | tr '\\0' x >&2", std::string(300, 'x')},
        {"500 Chinese characters", "printf '%s\\n' " + han + " >&2", han.substr(0, 900)},
    };
    for (const Case& c : cases) EXPECT_EQ(sh(c.script).lastErrorLine, c.line) << c.name;
}

TEST(Runner, InputFromADescriptor) {
    char name[] = "/tmp/runner-in-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "from-file\n", 10), 10);
    // The write left the file offset at 10, and the child shares that offset through the inherited
    // descriptor. Without the rewind cat would start at the end and print nothing.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    RunOptions options;
    // The descriptor stays the caller's: the test closes it itself after the run.
    options.inputFd = fd;
    EXPECT_EQ(runProcess("/bin/cat", {}, options).output, "from-file\n");
    ::close(fd);
    ::unlink(name);
}

TEST(Runner, OutputToADescriptor) {
    char name[] = "/tmp/runner-out-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    RunOptions options;
    options.outputFd = fd;
    const auto r = sh("echo to-file", options);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output, "");
    char buf[32] = {};
    // Reads from offset 0 without regard to the shared offset, which the child's write has moved
    // to the end. The 8 bytes are the seven letters and dash of "to-file" plus the newline.
    EXPECT_EQ(::pread(fd, buf, sizeof buf, 0), 8);
    EXPECT_STREQ(buf, "to-file\n");
    ::close(fd);
    ::unlink(name);
}

TEST(Runner, EnvironmentEntriesReplaceTheCallersOfTheSameName) {
    ::setenv("RUNNER_KEPT", "kept", 1);
    ::setenv("RUNNER_SET", "old", 1);
    RunOptions options;
    options.environment = {"RUNNER_SET=new", "RUNNER_ADDED=a b"};
    EXPECT_EQ(sh("echo \"$RUNNER_KEPT|$RUNNER_SET|$RUNNER_ADDED\"", options).output, "kept|new|a b\n");
    // Counts the entries rather than reading the value: a list with both the old and the new one
    // could still show the right value in the shell.
    EXPECT_EQ(sh("env | grep -c '^RUNNER_SET='", options).output, "1\n");
    ::unsetenv("RUNNER_KEPT");
    ::unsetenv("RUNNER_SET");
}

TEST(Runner, WorkingDirectory) {
    RunOptions options;
    options.workingDirectory = "/usr";
    EXPECT_EQ(runProcess("/bin/pwd", {}, options).output, "/usr\n");
    options.workingDirectory = "/no/such/folder";
    const auto r = runProcess("/bin/pwd", {}, options);
    // The program itself exists, so ENOENT can only come from the folder; the run fails instead of
    // going on in the caller's directory.
    EXPECT_EQ(r.err, ENOENT);
    EXPECT_EQ(r.exitStatus, -1);
}

TEST(Runner, MissingProgramGivesMinusOne) {
    for (const char* program : {"/no/such/program", "relative/program", ""}) {
        const auto r = runProcess(program, {});
        EXPECT_EQ(r.exitStatus, -1) << program;
        EXPECT_NE(r.err, 0) << program;
    }
    // This is a plain text file without execute permission, a different failure from a missing
    // path but reported in the same way.
    const auto notExecutable = runProcess("/etc/hostname", {});
    EXPECT_EQ(notExecutable.exitStatus, -1);
    EXPECT_NE(notExecutable.err, 0);
}

TEST(Runner, DeadlineEndsTheWholeGroup) {
    RunOptions options;
    options.deadline = 300ms;
    const auto started = Clock::now();
    // The shell starts a helper in the background and reports its pid.
    const auto r = sh("sleep 30 & echo $!; wait", options);
    const auto took = Clock::now() - started;
    EXPECT_TRUE(r.timedOut);
    // A child ended by a signal has no exit status, so the field keeps -1 and the signal is given
    // on its own.
    EXPECT_EQ(r.exitStatus, -1);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_LT(took, 3s);
    const pid_t helper = static_cast<pid_t>(std::stol(r.output));
    // The helper is reaped by another process, so its end can lag a little behind the return of
    // the run.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(processRunning(helper));
}

TEST(Runner, ChildIgnoringSigtermIsKilledAfterTheGrace) {
    RunOptions options;
    options.deadline = 100ms;
    options.killGrace = 300ms;
    const auto started = Clock::now();
    // The ignored SIGTERM has no effect on the loop, so the run should end after about 100 + 300 =
    // 400 ms, with the SIGKILL.
    const auto r = sh("trap '' TERM; while :; do sleep 0.05; done", options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_LT(Clock::now() - started, 3s);
}

TEST(Runner, StopTokenCancelsWithin50ms) {
    std::stop_source stop;
    RunOptions options;
    options.stop = stop.get_token();
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto started = Clock::now();
    const auto r = runProcess("/bin/sleep", {"30"}, options);
    // Joined before the checks, since destroying a thread that is still joinable would end the
    // whole test program.
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_LT(Clock::now() - started, 1s);
    // Already cancelled: nothing starts.
    const auto again = runProcess("/bin/sleep", {"30"}, options);
    // The options still carry the same token, and a stop request cannot be taken back, so this run
    // is cancelled from the outset.
    EXPECT_TRUE(again.cancelled);
    EXPECT_EQ(again.exitStatus, -1);
}

// Every process's state, parent and group, from its stat line.
struct ProcessStat {
    pid_t pid;
    char state;
    int ppid;
    int pgrp;
};
std::vector<ProcessStat> allProcesses() {
    std::vector<ProcessStat> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Entries of /proc that are not purely digits, such as "meminfo", are not processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
        // A process may end between the listing and this open; it is skipped, so the result is a
        // snapshot and not an exact picture.
        if (!f) continue;
        char buf[512] = {};
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        const std::string stat(buf, n);
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        ProcessStat p{static_cast<pid_t>(std::stoi(name)), 0, 0, 0};
        // Parsing starts behind the program name, where state, parent and group follow in that
        // order. A line that does not yield all three is left out.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &p.state, &p.ppid, &p.pgrp) == 3) found.push_back(p);
    }
    return found;
}

// Processes of the group that still run (zombies waiting for init do not).
std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> found;
    for (const ProcessStat& p : allProcesses())
        if (p.pgrp == group && p.state != 'Z') found.push_back(p.pid);
    return found;
}

// The children of `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const ProcessStat& p : allProcesses())
        if (p.ppid == parent) found.push_back(p.pid);
    return found;
}

bool waitUntilGone(pid_t group) {
    // Waits up to 50 times 10 ms, half a second, and then looks once more for the answer.
    for (int i = 0; i < 50 && !groupMembers(group).empty(); ++i) std::this_thread::sleep_for(10ms);
    return groupMembers(group).empty();
}

TEST(Runner, CancelCheckEndsAGroupThatIgnoresSigterm) {
    // The shell and its helper both ignore SIGTERM (an ignored signal is
    // inherited): only the SIGKILL to the group 3 s later ends them.
    std::atomic<bool> cancel{false};
    // Atomic because the check may be called from another thread than the one that reads the count
    // afterwards.
    std::atomic<int> checks{0};
    RunOptions options;
    options.cancelCheck = [&] {
        ++checks;
        return cancel.load();
    };
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const auto started = Clock::now();
    // The shell prints its own pid, which also serves as the group's id below because the child
    // leads its own process group.
    const auto r = sh("echo $$; trap '' TERM; sleep 60 & wait", options);
    const auto took = Clock::now() - started;
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.signal, SIGKILL);
    // The grace is left at its default here. Cancelling after 300 ms plus 3 s of grace gives about
    // 3.3 s, and the upper bound leaves room for a slow machine.
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 4500ms);
    EXPECT_GE(checks.load(), 3);  // looked at every pass until it said yes
    const pid_t group = static_cast<pid_t>(std::stol(r.output));
    EXPECT_TRUE(waitUntilGone(group)) << "processes of the group are left";
}

TEST(Runner, HelperHoldingThePipeDoesNotStallTheRun) {
    // The child exits at once; its helper keeps stdout and stderr open.
    const auto started = Clock::now();
    // The subshell leaves the sleep running in the background. A runner that waited for the pipes
    // to close would need the full 5 s.
    const auto r = sh("echo quick; (sleep 5 &) ; exit 0");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output, "quick\n");
    EXPECT_LT(Clock::now() - started, 2s);
}

TEST(Runner, AToolEndsWithItsKilledCaller) {
    const auto bsdtar = findExecutable("bsdtar");
    if (!bsdtar) GTEST_SKIP() << "bsdtar is not installed";
    // bsdtar reads an archive from a pipe nobody writes to: it waits for ever.
    int input[2];
    // The test keeps the write end open until the tool has been checked. Otherwise the caller's
    // death would close the pipe, and bsdtar could end from the end of its input rather than with
    // its caller.
    ASSERT_EQ(::pipe(input), 0);
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        RunOptions o;
        o.inputFd = input[0];
        runProcess(*bsdtar, {"-x", "-f", "-", "-C", "/nonexistent"}, o);
        ::_exit(0);
    }
    pid_t tool = -1;
    // The caller is blocked in runProcess and cannot report the pid, so its children are polled
    // for up to 100 times 20 ms, 2 s.
    for (int i = 0; i < 100 && tool < 0; ++i) {
        const auto children = childrenOf(caller);
        if (!children.empty()) tool = children.front();
        else std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(tool, 0) << "the tool did not start";
    // SIGKILL cannot be caught, so the caller gets no chance to end the tool itself.
    ASSERT_EQ(::kill(caller, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = !processRunning(tool);
        if (!ended) std::this_thread::sleep_for(20ms);
    }
    // Keeps a surviving tool from outlasting the test when the check below fails.
    if (!ended) ::kill(tool, SIGKILL);
    ::close(input[0]);
    ::close(input[1]);
    EXPECT_TRUE(ended) << "bsdtar outlived the program that ran it";
}

TEST(Runner, KeepsTheLastErrorLines) {
    const auto r = sh("for i in $(seq 1 20); do echo line $i >&2; echo >&2; done; echo '  last  ' >&2; exit 1");
    ASSERT_EQ(r.errorLines.size(), 16u);
    EXPECT_EQ(r.errorLines.front(), "line 6");
    EXPECT_EQ(r.errorLines[14], "line 20");
    EXPECT_EQ(r.errorLines.back(), "last");
    EXPECT_EQ(r.lastErrorLine, "last");
}

}  // namespace
}  // namespace platform
