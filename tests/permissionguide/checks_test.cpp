// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's argument grammar, the reading of a probe's answer and the
// live check against stub probes: an answer, a hang (none after the
// deadline, nothing of its process group left), an app sandbox and an
// unavailable kind (no child started).
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "permissionguide/permissionchecks.h"
#include "platform/syslog.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

// Tests the way from a probe's command line to a permission answer: parsing the switch, reading
// the output, and running a child under a deadline. The children are shell scripts written by
// stub(), which reuses one file name per folder, so a later stub replaces an earlier one.
// available() declares every kind available, which leaves the script and the kind to decide the
// result. LogLines collects what is logged while it lives.
struct LogLines {
    std::vector<std::string> lines;
    LogLines() {
        // The sink gets a view, so each line is copied. It also holds this object's address, so a
        // LogLines must not be copied or moved.
        platform::setLogSinkForTesting([this](std::string_view l) { lines.emplace_back(l); });
    }
    // Removes the sink before the vector it writes to is gone.
    ~LogLines() { platform::setLogSinkForTesting({}); }
};

// A probe of our own: a shell script with `body`.
fs::path stub(const QTemporaryDir& dir, const std::string& body) {
    fs::path p = fs::path(dir.path().toStdString()) / "probe";
    // The stream is a temporary and closes at the end of the statement; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // A newly written file has no execute permission, and the script could not be started without
    // it.
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

LiveCheckEnvironment available(const fs::path& exe) { return {exe, [](PermissionKind) { return true; }}; }

// A file that cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(PermissionChecks, ProbeArgumentGrammar) {
    using K = PermissionKind;
    struct Case {
        std::vector<std::string> args;
        std::optional<K> kind;
    };
    // The kind must match in case, the switch needs both dashes and a value, and arguments after
    // the value are ignored.
    const Case cases[] = {
        {{"brindlex", "--permission-probe", "accessibility"}, K::accessibility},
        {{"brindlex", "--permission-probe", "systemAudioCapture", "extra"}, K::systemAudioCapture},
        // The first switch wins, also when its kind is unknown.
        {{"brindlex", "--permission-probe", "accessibility", "--permission-probe", "microphone"}, K::accessibility},
        {{"brindlex", "--permission-probe", "camera", "--permission-probe", "microphone"}, std::nullopt},
        {{"brindlex", "--permission-probe", "Accessibility"}, std::nullopt},
        {{"brindlex", "--permission-probe", "camera"}, std::nullopt},
        {{"brindlex", "--permission-probe"}, std::nullopt},
        {{"brindlex", "-permission-probe", "microphone"}, std::nullopt},
        {{"brindlex"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(permissionProbeKind(c.args), c.kind) << shown;
        // The pointers borrow from c.args. No null pointer ends the array, so the count passed
        // along is what bounds it.
        std::vector<const char*> argv;
        for (const auto& a : c.args) argv.push_back(a.c_str());
        auto answer = platform::permissionProbeAnswer(int(argv.size()), argv.data());
        // The answering side must accept exactly the command lines that the parser accepts.
        EXPECT_EQ(answer.has_value(), c.kind.has_value()) << shown;
        if (c.kind) {
            EXPECT_EQ(*answer, *c.kind == K::fullDiskAccess ? "1\n" : "0\n") << shown;
        }
    }
}

TEST(PermissionChecks, ProbeOutput) {
    struct Case {
        const char* out;
        int status;
        std::optional<bool> answer;
    };
    // Space around the digit is dropped, a nonzero exit status voids even a "1", and "10" is not
    // taken as "1" plus rubbish. An empty optional means no answer, which is different from a
    // denial.
    const Case cases[] = {{" 1\n", 0, true}, {"0\n", 0, false}, {"1", 3, std::nullopt},
                          {"yes", 0, std::nullopt}, {"", 0, std::nullopt}, {"10", 0, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parseProbeOutput(c.out, c.status), c.answer) << '"' << c.out << '"';
}

TEST(PermissionChecks, LiveCheckReadsItsProbe) {
    QTemporaryDir dir;
    LogLines log;
    // The script prints 1 only when its two arguments are right, so a true result also proves how
    // the probe was called.
    EXPECT_EQ(runLivePermissionCheck(PermissionKind::accessibility, std::chrono::milliseconds(2000),
                                     available(stub(dir, "[ \"$1 $2\" = \"--permission-probe accessibility\" ] && echo 1"))),
              true);
    EXPECT_EQ(runLivePermissionCheck(PermissionKind::screenRecording, std::chrono::milliseconds(2000),
                                     available(stub(dir, "echo yes"))),
              std::nullopt);
    ASSERT_FALSE(log.lines.empty());
    // Only the start of the line is compared; whatever follows the output is left open.
    EXPECT_EQ(log.lines.back().rfind("[Brindlex] live permission check screenRecording unusable: rc=0 out=yes", 0), 0u)
        << log.lines.back();
    // Kinds without a live check start nothing.
    const fs::path touched = fs::path(dir.path().toStdString()) / "started";
    // The script would answer 1 if it ran, so an empty result cannot come from bad output, and the
    // touched file would give it away.
    const fs::path marker = stub(dir, "touch '" + touched.string() + "'; echo 1");
    for (PermissionKind kind : {PermissionKind::microphone, PermissionKind::fullDiskAccess, PermissionKind::systemAudioCapture})
        EXPECT_EQ(runLivePermissionCheck(kind, std::chrono::milliseconds(2000), available(marker)), std::nullopt);
    EXPECT_FALSE(fs::exists(touched));
}

TEST(PermissionChecks, AHungProbeLeavesNothingOfItsGroup) {
    QTemporaryDir dir;
    LogLines log;
    const fs::path pids = fs::path(dir.path().toStdString()) / "pids";
    // The probe and a helper it started, both hanging.
    const fs::path hang = stub(dir, "sleep 60 & echo $$ $! > '" + pids.string() + "'; wait");
    QElapsedTimer clock;
    clock.start();
    // The script starts a sleep in the background, writes its own process id and the helper's,
    // then waits, so neither ends before the deadline. Stopping just the shell would leave the
    // helper running.
    EXPECT_EQ(runLivePermissionCheck(PermissionKind::inputMonitoring, std::chrono::milliseconds(2000), available(hang)),
              std::nullopt);
    // The lower bound shows that the deadline was waited out, with 100 ms of slack; the upper one
    // that nobody waited for the 60 second sleep.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 4000);
    std::istringstream in(readText(pids));
    pid_t shell = 0, helper = 0;
    in >> shell >> helper;
    ASSERT_GT(shell, 0);
    ASSERT_GT(helper, 0);
    // Gone, or a zombie waiting for whoever reaps orphans here.
    auto gone = [](pid_t p) {
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string all;
        if (!std::getline(stat, all)) return true;
        // The state letter stands two places after the last ")", as in "1234 (sh) Z". The search
        // runs from the end because a process name may itself contain brackets.
        auto close = all.rfind(')');
        return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
    };
    // A killed process can take a moment to disappear, so both get up to a second, looked at every
    // 10 ms.
    QElapsedTimer settle;
    settle.start();
    while ((!gone(shell) || !gone(helper)) && settle.elapsed() < 1000) ::usleep(10000);
    EXPECT_TRUE(gone(shell)) << shell;
    EXPECT_TRUE(gone(helper)) << helper;
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("live permission check inputMonitoring timed out"), std::string::npos);
}

TEST(PermissionChecks, NoChildInASandboxOrForAnUnavailableKind) {
    QTemporaryDir dir;
    const fs::path touched = fs::path(dir.path().toStdString()) / "started";
    const fs::path probe = stub(dir, "touch '" + touched.string() + "'; echo 1");
    ::setenv("APP_SANDBOX_CONTAINER_ID", "x", 1);
    // available() would allow this kind and the script would say 1, so the variable alone must
    // prevent the start. It is unset afterwards, or it would hide the reason for the next result.
    EXPECT_EQ(runLivePermissionCheck(PermissionKind::accessibility, std::chrono::milliseconds(2000), available(probe)),
              std::nullopt);
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    // This system's own availability: the capture and input kinds have none.
    EXPECT_EQ(runLivePermissionCheck(PermissionKind::accessibility, std::chrono::milliseconds(2000), {probe, {}}),
              std::nullopt);
    // One marker serves both calls above: neither may have started the script.
    EXPECT_FALSE(fs::exists(touched));
    // And the in-process answers that the checks fall back to.
    EXPECT_FALSE(defaultPermissionCheck(PermissionKind::accessibility));
    EXPECT_TRUE(defaultPermissionCheck(PermissionKind::fullDiskAccess));
    EXPECT_FALSE(isPermissionGranted(PermissionKind::systemAudioCapture));
}
