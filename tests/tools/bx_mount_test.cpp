// SPDX-License-Identifier: GPL-3.0-or-later
// bx on a full file system (a 4 MB ext4 image, loop-mounted) and on a
// read-only bind-mounted base folder: a clear error, nothing performed
// without a record, history still readable.
//
// Mounting needs root. Each scenario runs in a child process in a mount
// namespace of its own, so whatever it mounts disappears with it even when
// it dies; it also unmounts before it ends. Without root, without mount,
// losetup or mkfs.ext4, or where namespaces are refused, the tests skip.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brindlex/core.h"
#include "brindlex/registry.h"
#include "support.h"

using namespace toolstest;

namespace {

bool onPath(const char* program) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
        if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a program and answers whether it exited with status 0.
bool run(const std::vector<std::string>& argv) {
    std::vector<std::string> full = argv;
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (::access((dir + argv[0]).c_str(), X_OK) == 0) {
            full[0] = dir + argv[0];
            break;
        }
    RunOptions options;
    options.deadline = std::chrono::milliseconds(20000);
    auto r = runProcess(full, options);
    return r.exited && r.exitCode == 0;
}

// What a scenario found, as key -> value lines.
using Report = std::map<std::string, std::string>;

// Runs `scenario` in a child in its own mount namespace; it writes "key=value"
// lines to the descriptor it is given. "skip" in the report means the
// machine could not host the scenario.
Report inOwnMountNamespace(const std::function<void(FILE* out)>& scenario) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {{"skip", "no pipe"}};
    const pid_t pid = ::fork();
    if (pid < 0) return {{"skip", "no fork"}};
    if (pid == 0) {
        ::close(fds[0]);
        FILE* out = ::fdopen(fds[1], "w");
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::fprintf(out, "skip=mount namespaces are refused here\n");
            std::fclose(out);
            ::_exit(0);
        }
        scenario(out);
        std::fclose(out);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Report report;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (!WIFEXITED(status)) report["died"] = "signal " + std::to_string(WTERMSIG(status));
    return report;
}

void put(FILE* out, const std::string& key, const std::string& value) {
    std::string v = value;
    for (char& c : v)
        if (c == '\n') c = ' ';
    std::fprintf(out, "%s=%s\n", key.c_str(), v.c_str());
}

class BxMount : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
        if (!onPath("mount") || !onPath("umount")) GTEST_SKIP() << "mount is not installed";
    }

    // The newest record of any transaction of the plan, or "".
    static std::string newestStatusOf(const std::string& planID) {
        auto h = brindlex::BrindlexCore::history();
        if (!h) return "unreadable";
        std::string status;
        for (const auto& t : *h)
            if (t.planID == planID) status = t.status;
        return status;
    }
};

}  // namespace

TEST_F(BxMount, AFullFileSystemGivesAClearErrorAndPerformsNothingUnrecorded) {
    if (!onPath("losetup") || !onPath("mkfs.ext4")) GTEST_SKIP() << "losetup or mkfs.ext4 is not installed";
    const fs::path image = root() / "small.ext4";
    const fs::path mnt = makeDir("mnt");
    {
        std::ofstream(image).close();
        fs::resize_file(image, 4 << 20);
    }
    // No blocks reserved for root, who would otherwise write into them.
    ASSERT_TRUE(run({"mkfs.ext4", "-q", "-F", "-m", "0", image.string()}));

    // Two runs: one with no journal yet, one whose journal has room left in
    // its last block for the intent but not for the made folder.
    for (const bool journalFirst : {false, true}) {
        SCOPED_TRACE(journalFirst ? "a journal exists" : "no journal yet");
        Report r = inOwnMountNamespace([&](FILE* out) {
            if (!run({"mount", "-o", "loop", image.string(), mnt.string()})) {
                put(out, "skip", "the image cannot be loop-mounted here");
                return;
            }
            const fs::path base = mnt / "base", ws = mnt / "ws";
            std::error_code ec;
            fs::remove_all(base, ec);
            fs::remove_all(ws, ec);
            fs::remove(mnt / "filler", ec);
            fs::create_directories(ws);
            std::ofstream(ws / "a.txt") << "A";
            ::setenv("BRINDLEX_HOME", base.c_str(), 1);
            auto w = brindlex::WorkspaceRegistry::shared().add(ws);
            auto p = brindlex::BrindlexCore::plan(
                brindlex::PlanRequest{1, w ? w->id : "", {{brindlex::newUUID(), brindlex::OpKind::rename, "a.txt", "b.txt"},
                                                          {brindlex::newUUID(), brindlex::OpKind::mkdir, std::nullopt, "d"}}});
            if (!w || !p) {
                put(out, "setup", "failed");
            } else {
                if (journalFirst) {
                    auto first = brindlex::BrindlexCore::plan(
                        brindlex::PlanRequest{1, w->id, {{brindlex::newUUID(), brindlex::OpKind::mkdir, std::nullopt, "e"}}});
                    if (first) (void)brindlex::BrindlexCore::apply(first->id);
                }
                // Fill every block that is left.
                {
                    const int fd = ::open((mnt / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    const std::string block(65536, 'f');
                    for (size_t size = block.size(); fd >= 0 && size > 0; size /= 2)
                        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
                        }
                    if (fd >= 0) ::fsync(fd), ::close(fd);
                }
                ::sync();
                auto a = runProcess({bxProgram().string(), "apply", p->id});
                put(out, "exit", std::to_string(a.exitCode));
                put(out, "err", a.err);
                put(out, "a.txt", fs::exists(ws / "a.txt") ? "there" : "gone");
                put(out, "b.txt", fs::exists(ws / "b.txt") ? "there" : "absent");
                put(out, "d", fs::exists(ws / "d") ? "there" : "absent");
                auto h = runProcess({bxProgram().string(), "history"});
                put(out, "history", std::to_string(h.exitCode));
                put(out, "status", newestStatusOf(p->id));
            }
            put(out, "umount", run({"umount", mnt.string()}) ? "ok" : "failed");
        });
        if (r.count("skip")) GTEST_SKIP() << r["skip"];
        EXPECT_FALSE(r.count("died")) << r["died"];
        EXPECT_NE(r["setup"], "failed");
        EXPECT_EQ(r["exit"], "1");
        RecordProperty(journalFirst ? "errorWithJournal" : "errorWithoutJournal", r["err"]);
        EXPECT_NE(r["err"].find("Not enough disk space"), std::string::npos) << r["err"];
        EXPECT_TRUE(r["err"].rfind("bx: The transaction journal cannot be written; nothing was done: ", 0) == 0 ||
                    r["err"].rfind("bx: Applying stopped; ", 0) == 0)
            << r["err"];
        EXPECT_EQ(r["a.txt"], "there");
        EXPECT_EQ(r["b.txt"], "absent");
        EXPECT_EQ(r["d"], "absent");
        EXPECT_EQ(r["history"], "0");
        // No record, or one that says nothing is in effect.
        EXPECT_TRUE(r["status"] == "" || r["status"] == "undone" || r["status"] == "applying") << r["status"];
        EXPECT_EQ(r["umount"], "ok");
    }
}

TEST_F(BxMount, AReadOnlyBaseFolderIsReadAndRefusesToApply) {
    const fs::path ws = makeDir("ws");
    writeFile("ws/a.txt", "A");
    auto w = addWorkspace(ws);
    auto p = brindlex::BrindlexCore::plan(
        brindlex::PlanRequest{1, w.id, {{brindlex::newUUID(), brindlex::OpKind::rename, "a.txt", "b.txt"}}});
    ASSERT_TRUE(p.ok());
    const std::string journalBefore = fs::exists(base() / "transactions.jsonl") ? "x" : "";

    // A second base folder that holds only the registry, without "plans".
    const fs::path bare = makeDir("bare");
    fs::copy_file(base() / "workspaces.json", bare / "workspaces.json");

    Report r = inOwnMountNamespace([&](FILE* out) {
        for (const fs::path& folder : {base(), bare})
            if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                put(out, "skip", "bind mounts are refused here");
                return;
            }
        ::setenv("BRINDLEX_HOME", bare.c_str(), 1);
        for (const char* command : {"roots", "history"})
            put(out, std::string("bare ") + command, std::to_string(runProcess({bxProgram().string(), command, "--json"}).exitCode));
        put(out, "bare context", std::to_string(runProcess({bxProgram().string(), "context", ws.string()}).exitCode));
        put(out, "bare plans", fs::exists(bare / "plans") ? "made" : "absent");

        ::setenv("BRINDLEX_HOME", base().c_str(), 1);
        auto a = runProcess({bxProgram().string(), "apply", p->id});
        put(out, "apply exit", std::to_string(a.exitCode));
        put(out, "apply err", a.err);
        put(out, "history", std::to_string(runProcess({bxProgram().string(), "history"}).exitCode));
        for (const fs::path& folder : {base(), bare}) put(out, "umount " + folder.filename().string(), ::umount(folder.c_str()) == 0 ? "ok" : "failed");
    });
    if (r.count("skip")) GTEST_SKIP() << r["skip"];
    EXPECT_FALSE(r.count("died")) << r["died"];
    EXPECT_EQ(r["bare roots"], "0");
    EXPECT_EQ(r["bare history"], "0");
    EXPECT_EQ(r["bare context"], "0");
    EXPECT_EQ(r["bare plans"], "absent");
    EXPECT_EQ(r["apply exit"], "1");
    EXPECT_EQ(r["apply err"].rfind("bx: The transaction journal cannot be written; nothing was done: The disk is read-only: ", 0), 0u)
        << r["apply err"];
    EXPECT_EQ(r["history"], "0");
    EXPECT_EQ(r["umount base"], "ok");
    EXPECT_EQ(r["umount bare"], "ok");
    // Nothing moved, nothing recorded.
    EXPECT_TRUE(fs::exists(ws / "a.txt"));
    EXPECT_FALSE(fs::exists(ws / "b.txt"));
    EXPECT_EQ(fs::exists(base() / "transactions.jsonl") ? "x" : "", journalBefore);
}
