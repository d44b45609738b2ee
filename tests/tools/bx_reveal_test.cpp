// SPDX-License-Identifier: GPL-3.0-or-later
// bx reveal: starts the application detached ("brindlex --reveal PATH"),
// found beside bx or on PATH, and fails plainly when there is none. The tests
// run a copy of bx in a folder of their own, so that the build tree's real
// application (when it is built) is never started.
#include <fstream>
#include <sstream>
#include <thread>

#include "support.h"

using namespace toolstest;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until a file holds a complete report (its last line "end").
std::optional<std::string> awaitReport(const fs::path& p) {
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(p)) {
            auto text = readText(p);
            if (text.size() >= 4 && text.substr(text.size() - 4) == "end\n") return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

class BxReveal : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        ws = makeDir("ws");
        addWorkspace(ws);
        writeFile("ws/doc.txt");
        // bx and its tables in a folder of their own.
        tool = makeDir("tool");
        fs::copy_file(bxProgram(), tool / "bx");
        fs::copy(fs::path(PROGRAM_DIR) / "en.lproj", tool / "en.lproj", fs::copy_options::recursive);
        emptyPath = makeDir("empty-path");
        report = root() / "report.txt";
        ::setenv("REVEAL_REPORT", report.c_str(), 1);
    }

    // A stand-in application that writes its arguments, its session leader
    // and its standard input to the report.
    void installFakeApp(const fs::path& folder) {
        fs::create_directories(folder);
        auto script = folder / "brindlex";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "{ for a in \"$@\"; do echo \"arg:$a\"; done\n"
                                 "  echo \"pid:$$\"\n"
                                 "  echo \"sid:$(cut -d' ' -f6 /proc/$$/stat)\"\n"
                                 "  echo \"stdin:$(readlink /proc/$$/fd/0)\"\n"
                                 "  echo end; } > \"$REVEAL_REPORT.tmp\"\n"
                                 "mv \"$REVEAL_REPORT.tmp\" \"$REVEAL_REPORT\"\n";
        fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }

    ProcessResult reveal(const std::vector<std::string>& args, const fs::path& pathVariable) {
        ::setenv("PATH", (pathVariable.string() + ":/usr/bin:/bin").c_str(), 1);
        std::vector<std::string> argv{(tool / "bx").string(), "reveal"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = runProcess(argv);
        ::setenv("PATH", savedPath.c_str(), 1);
        return r;
    }

    fs::path ws, tool, emptyPath, report;
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
};

}  // namespace

TEST_F(BxReveal, MissingApplicationIsAFailure) {
    if (fs::exists("/usr/bin/brindlex") || fs::exists("/bin/brindlex")) GTEST_SKIP() << "an installed brindlex is on the system PATH";
    auto r = reveal({(ws / "doc.txt").string()}, emptyPath);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bx: The Brindlex program (brindlex) was not found, so nothing was revealed\n");
    auto j = reveal({(ws / "doc.txt").string(), "--json"}, emptyPath);
    EXPECT_EQ(j.exitCode, 1);
    EXPECT_EQ(json::parse(j.out)["ok"], false);
}

TEST_F(BxReveal, StartsTheApplicationBesideBxDetached) {
    installFakeApp(tool);
    auto target = (ws / "doc.txt").string();
    auto r = reveal({target}, emptyPath);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Revealed in Brindlex: " + target + "\n");
    auto text = awaitReport(report);
    ASSERT_TRUE(text) << "the application was not started";
    EXPECT_NE(text->find("arg:--reveal\narg:" + target + "\n"), std::string::npos) << *text;
    // Its own session, input from /dev/null.
    auto field = [&](const std::string& key) {
        auto at = text->find(key + ":");
        return text->substr(at + key.size() + 1, text->find('\n', at) - at - key.size() - 1);
    };
    EXPECT_EQ(field("sid"), field("pid"));
    EXPECT_EQ(field("stdin"), "/dev/null");
}

TEST_F(BxReveal, FallsBackToPathAndPassesPathsUnchanged) {
    auto onPath = root() / "path-bin";
    installFakeApp(onPath);
    writeFile("ws/name with spaces; $(echo no).txt");
    auto target = (ws / "name with spaces; $(echo no).txt").string();
    auto r = reveal({target}, onPath);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto text = awaitReport(report);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("arg:" + target + "\n"), std::string::npos) << *text;
}

TEST_F(BxReveal, OutsideWorkspacesNothingIsStarted) {
    installFakeApp(tool);
    writeFile("outside.txt");
    auto r = reveal({(root() / "outside.txt").string()}, emptyPath);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "bx: The target is not inside an authorised workspace\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(report));
}
