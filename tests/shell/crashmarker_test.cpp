// SPDX-License-Identifier: GPL-3.0-or-later
// The crash marker: evaluation of the previous run's files, crash
// signatures, log pruning, and real crashes of a small program.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/crash.h"
#include "shell/crashmarker.h"
#include "support.h"

using namespace brindlex;
namespace fs = std::filesystem;
using shelltest::readFile;
using shelltest::writeFile;

namespace {

// Each test works in a folder of its own, holding the paths of the three files a run can leave
// behind and of the log folder. No test sees another's leftovers, and a test sets up a past run
// just by writing some of these files before it calls evaluate.
struct Folder {
    // dir has to stay first: members are initialised in declaration order, and the other four
    // paths are built from it.
    fs::path dir, marker, backtrace, running, logs;
    explicit Folder(const std::string& name)
        : dir(shelltest::freshFolder(name)), marker(dir / "crash-marker"), backtrace(dir / "crash-backtrace"),
          running(dir / "running"), logs(dir / "crash-logs") {}
    // The default time is taken anew at each call. A test that needs to know the log names passes
    // its own time.
    std::optional<CrashMarker::Pending> evaluate(std::chrono::system_clock::time_point now =
                                                     std::chrono::system_clock::now()) {
        return CrashMarker::evaluate(marker, backtrace, running, logs, now);
    }
    std::vector<std::string> logNames() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code a missing log folder gives an empty list instead of an exception.
        // The order of a directory listing is unspecified, hence the sort; names that begin with a
        // timestamp then run from oldest to newest.
        for (auto& e : fs::directory_iterator(logs, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST(CrashMarker, CleanRunWritesNothing) {
    Folder f("clean");
    EXPECT_FALSE(f.evaluate());
    EXPECT_FALSE(fs::exists(f.logs));
}

TEST(CrashMarker, UncleanExitAppendsOneLinePerRun) {
    Folder f("unclean");
    // A running file without a marker means the run ended neither cleanly nor through the signal
    // handler. Evaluating removes the file, so each round writes it again; the second round shows
    // that the log is appended to, not replaced.
    for (int run = 1; run <= 2; ++run) {
        writeFile(f.running, "running\n");
        auto p = f.evaluate();
        ASSERT_TRUE(p);
        // The result itself is present, since there is something to report, but an unclean exit
        // has neither a signature nor a log file of its own.
        EXPECT_FALSE(p->top);
        EXPECT_FALSE(p->logFile);
        EXPECT_FALSE(fs::exists(f.running));
    }
    std::string log = readFile(f.logs / "unclean-exits.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    EXPECT_NE(log.find(" unclean exit (no signal marker: force quit / killed / power loss)\n"), std::string::npos);
    EXPECT_EQ(f.logNames(), std::vector<std::string>{"unclean-exits.log"});
}

TEST(CrashMarker, CrashLogNameTextAndSignature) {
    Folder f("segv");
    writeFile(f.running, "running\n");
    writeFile(f.marker, "SIGSEGV");
    // Only the third frame can name the crash: the first is the handler itself, and the second and
    // fourth lie in libc.
    writeFile(f.backtrace,
              "/opt/bx/bin/brindlex(_ZN8platform19CrashMarkerHandlers11fatalSignalEi+0x4c) [0x55d0a1]\n"
              "/lib/x86_64-linux-gnu/libc.so.6(+0x3c050) [0x7f0001]\n"
              "/opt/bx/bin/brindlex(_ZN8brindlex10MainWindow7refreshEv+0x1a) [0x55d0b2]\n"
              "/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main+0x85) [0x7f0002]\n");
    auto p = f.evaluate();
    ASSERT_TRUE(p && p->top && p->logFile);
    // The mangled name reads brindlex::MainWindow::refresh(). The signature drops the program's
    // namespace and the arguments and turns "::" into "--".
    EXPECT_EQ(*p->top, "SIGSEGV-MainWindow--refresh");
    const std::string name = p->logFile->filename().string();
    // The time comes from the clock, so only the length is compared: 15 characters of timestamp, 8
    // for "-SIGSEGV" and 4 for ".txt" make 27.
    EXPECT_EQ(name.size(), std::string("yyyyMMdd-HHmmss-SIGSEGV.txt").size());
    EXPECT_TRUE(name.ends_with("-SIGSEGV.txt"));
    const std::string text = readFile(*p->logFile);
    EXPECT_EQ(text.substr(0, 16), "signal: SIGSEGV\n");
    // The log keeps the raw lines.
    EXPECT_NE(text.find("libc.so.6(+0x3c050) [0x7f0001]"), std::string::npos);
    // All three files are used up by one evaluation, otherwise the next start would report the
    // same crash again.
    for (const fs::path& gone : {f.marker, f.backtrace, f.running}) EXPECT_FALSE(fs::exists(gone));
}

TEST(CrashMarker, EmptyBacktraceAndUnknownMarker) {
    Folder f("odd");
    // The marker alone is enough for a crash: here there is neither a running file nor a
    // backtrace, and the signature shrinks to the signal's name.
    writeFile(f.marker, "SIGABRT");
    auto p = f.evaluate();
    ASSERT_TRUE(p && p->top);
    EXPECT_EQ(*p->top, "SIGABRT");
    EXPECT_TRUE(readFile(*p->logFile).ends_with("\n\n(no backtrace captured)\n"));

    // A damaged marker never becomes part of a path.
    writeFile(f.marker, "../../evil");
    p = f.evaluate();
    ASSERT_TRUE(p && p->logFile);
    // Text that is not a known signal is replaced by SIGUNKNOWN in both the file name and the
    // signature, so its "../" cannot lead out of the log folder.
    EXPECT_EQ(p->logFile->parent_path(), f.logs);
    EXPECT_TRUE(p->logFile->filename().string().ends_with("-SIGUNKNOWN.txt"));
    EXPECT_EQ(*p->top, "SIGUNKNOWN");
}

TEST(CrashMarker, KeepsTheFiveNewestLogs) {
    Folder f("prune");
    auto t0 = std::chrono::system_clock::now();
    // Log names resolve to whole seconds, so the crashes are spaced one second apart to get seven
    // different names.
    for (int i = 0; i < 7; ++i) {
        writeFile(f.marker, "SIGBUS");
        f.evaluate(t0 + std::chrono::seconds(i));
    }
    // This file must be neither counted nor deleted by the pruning: five crash logs plus this one
    // make the six names expected below.
    writeFile(f.logs / "unclean-exits.log", "x\n");
    CrashMarker::pruneLogs(f.logs, 5);
    auto names = f.logNames();
    ASSERT_EQ(names.size(), 6u);
    // Digits sort before letters, so the only name without a timestamp comes last and can be
    // popped off.
    EXPECT_EQ(names.back(), "unclean-exits.log");
    names.pop_back();
    std::vector<std::string> all;
    // The expected names are rebuilt from the same t0, in local time as the log names are.
    for (int i = 0; i < 7; ++i) {
        std::time_t t = std::chrono::system_clock::to_time_t(t0 + std::chrono::seconds(i));
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
        all.push_back(std::string(buf) + "-SIGBUS.txt");
    }
    // Entries 0 and 1 are the oldest and must be gone; 2 to 6 remain.
    EXPECT_EQ(names, std::vector<std::string>(all.begin() + 2, all.end()));
}

TEST(CrashMarker, TopFrame) {
    struct Case {
        const char* signal;
        const char* frames;
        const char* top;
    } cases[] = {
        // Handler frames and the signal trampoline are skipped.
        {"SIGSEGV", "0 brindlex 0x1 platform::CrashMarkerHandlers::fatalSignal\n1 libc.so.6 0x2 __restore_rt\n"
                    "2 brindlex 0x3 PaneState::load\n", "SIGSEGV-PaneState--load"},
        // Only system frames: the first image's name with dots as hyphens.
        {"SIGABRT", "0 libc.so.6 0x2 raise\n1 libstdc++.so.6 0x3 std::terminate\n", "SIGABRT-libc-so-6"},
        // Short lines and lines without a frame number are not frames.
        {"SIGILL", "NSException std::runtime_error: boom\n0 brindlex 0x1\n", "SIGILL"},
        // The signature is at most 32 characters, with no hyphen at the cut.
        {"SIGFPE", "0 brindlex 0x1 averyveryveryverylongname::whichgoeson\n", "SIGFPE-averyveryveryverylongname"},
        // A marker leaving room for 3 or fewer characters stands alone.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "0 brindlex 0x1 f\n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {"SIGTRAP", "", "SIGTRAP"},
    };
    for (const Case& c : cases) {
        // The last argument names the image whose frames are preferred. In the SIGFPE case
        // "SIGFPE-" takes 7 of the 32 characters and the 25 of "averyveryveryverylongname" fill
        // the rest, so the cut falls just before "--whichgoeson".
        std::string top = CrashMarker::topFrame(c.signal, c.frames, "brindlex");
        EXPECT_EQ(top, c.top) << c.frames;
        EXPECT_LE(top.size(), std::max<size_t>(32, std::strlen(c.signal)));
    }
}

TEST(CrashMarker, ReformatsGlibcFrames) {
    auto frames = platform::reformatFrames(
        "/a/b/brindlex(_ZN8brindlex12_GLOBAL__N_19crashHereEPi+0x10) [0x5600]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)[0x7f01]\n"
        "linux-vdso.so.1 [0x7ffd]\n"
        "not a frame\n");
    ASSERT_EQ(frames.size(), 3u);
    // The space inside "(anonymous namespace)" is removed along with the program's namespace and
    // the arguments, so the symbol stays one word in a line whose fields are separated by spaces.
    EXPECT_EQ(frames[0], "0 brindlex 0x5600 (anonymousnamespace)::crashHere");
    // A frame without a symbol gets "?", which keeps four fields in the line. The missing space
    // before the bracket makes no difference.
    EXPECT_EQ(frames[1], "1 libc.so.6 0x7f01 ?");
    EXPECT_EQ(frames[2], "2 linux-vdso.so.1 0x7ffd ?");
}

// The program crashes for real; its next start (evaluated here) finds the log.
TEST(CrashMarker, RealCrashes) {
    const fs::path data = shelltest::freshFolder("probe-data");
    const std::string env = "XDG_DATA_HOME=" + data.string();
    const fs::path app = data / "Brindlex";
    // Each start is a second later, so crashes in quick succession keep
    // logs of their own.
    int start = 0;
    // The frames come from the probe's binary, so its name replaces the application's as the
    // preferred image.
    auto next = [&] {
        return CrashMarker::evaluate(app / "crash-marker", app / "crash-backtrace", app / "running",
                                     app / "crash-logs",
                                     std::chrono::system_clock::now() + std::chrono::seconds(start++),
                                     "shell_crash_probe");
    };
    struct Case {
        const char* mode;
        int signal;
        const char* marker;
        const char* ownFrame;  // in the signature, or null
    } cases[] = {
        {"segv", SIGSEGV, "SIGSEGV", "probeFaultHere"},
        {"abort", SIGABRT, "SIGABRT", "probeAbortHere"},
        {"throw", SIGABRT, "SIGABRT", "probeThrowHere"},
    };
    for (const Case& c : cases) {
        int status = shelltest::runProgram(CRASH_PROBE, {c.mode}, {env});
        // The handler must let the signal end the process after writing its files; a handler that
        // called exit would fail here. An uncaught exception ends in std::terminate, which aborts,
        // hence SIGABRT for "throw".
        ASSERT_TRUE(WIFSIGNALED(status)) << c.mode;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.mode;
        auto p = next();
        ASSERT_TRUE(p && p->top && p->logFile) << c.mode;
        EXPECT_TRUE(p->logFile->filename().string().ends_with(std::string("-") + c.marker + ".txt"));
        EXPECT_LE(p->top->size(), 32u);
        // rfind from position 0 tests for a prefix, so text after the function's name is allowed.
        EXPECT_EQ(p->top->rfind(std::string(c.marker) + "-" + c.ownFrame, 0), 0u) << *p->top << "\n" << readFile(*p->logFile);
        if (std::string(c.mode) == "throw") {
            EXPECT_NE(readFile(*p->logFile).find("NSException std::runtime_error: probe failure"), std::string::npos);
        }
    }

    // Killed from outside: one unclean line, no log.
    auto crashLogs = [&] {
        long n = 0;
        // Only .txt files count, which leaves out unclean-exits.log.
        for (auto& e : fs::directory_iterator(app / "crash-logs")) n += e.path().extension() == ".txt";
        return n;
    };
    const long logsBefore = crashLogs();
    // Forked by hand because "hang" never ends by itself and the test needs the process id to kill
    // it.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::putenv(const_cast<char*>(env.c_str()));
        ::execl(CRASH_PROBE, CRASH_PROBE, "hang", nullptr);
        ::_exit(127);
    }
    // Earlier evaluations removed the running file, so its return shows that this child has
    // installed the marker. Killing it sooner could leave nothing to evaluate.
    ASSERT_TRUE(shelltest::waitUntil([&] { return fs::exists(app / "running"); }));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    auto killed = next();
    ASSERT_TRUE(killed);
    EXPECT_FALSE(killed->top);
    EXPECT_EQ(crashLogs(), logsBefore);
    // The first newline is also the last character, so there is exactly one line and the three
    // crashes before added none.
    EXPECT_EQ(readFile(app / "crash-logs" / "unclean-exits.log").find('\n') + 1,
              readFile(app / "crash-logs" / "unclean-exits.log").size());

    // A clean exit leaves nothing to find.
    int status = shelltest::runProgram(CRASH_PROBE, {"exit"}, {env});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(next());
}
