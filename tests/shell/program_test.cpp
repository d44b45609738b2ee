// SPDX-License-Identifier: GPL-3.0-or-later
// The brindlex program from outside, without a display: the permission
// probe and the onboarding-render mode.
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include <QImageReader>

#include <gtest/gtest.h>

#include "support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> privateEnv(const fs::path& root) {
    return {"HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
            "XDG_RUNTIME_DIR=" + (root / "run").string(), "BRINDLEX_HOME=" + (root / "base").string(),
            "QT_QPA_PLATFORM=offscreen"};
}

// Runs the program with stdout into a file; the wait status.
int runCapturing(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out) {
    std::string cmd;
    for (const std::string& e : env) cmd += e + " ";
    cmd += std::string("'") + BRINDLEX_PROGRAM + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >'" + out.string() + "' 2>/dev/null";
    return std::system(cmd.c_str());
}

}  // namespace

TEST(Program, ProbePrintsOneLineAndCreatesNothing) {
    const fs::path root = shelltest::freshFolder("probe");
    struct Case {
        const char* kind;
        const char* line;
    } cases[] = {{"fullDiskAccess", "1\n"}, {"microphone", "0\n"}, {"screenRecording", "0\n"}, {"accessibility", "0\n"}};
    for (const Case& c : cases) {
        int status = runCapturing({"--permission-probe", c.kind}, privateEnv(root), root / "out.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.kind;
        EXPECT_EQ(shelltest::readFile(root / "out.txt"), c.line) << c.kind;
        fs::remove(root / "out.txt");
        EXPECT_TRUE(fs::is_empty(root)) << "the probe created files for " << c.kind;
    }
}

TEST(Program, RendersTheOnboardingScreensAndExits) {
    // In both languages, into a folder whose parents do not exist yet; the
    // user defaults stay byte for byte as they were.
    for (const char* language : {"zh_CN", "en"}) {
        SCOPED_TRACE(language);
        const fs::path root = shelltest::freshFolder(std::string("render-") + language);
        const fs::path out = root / "a" / "b";
        fs::create_directories(root / "config" / "Brindlex");
        const std::string stored = "{\"launchRestore\":false}";
        std::ofstream(root / "config" / "Brindlex" / "defaults.json") << stored;
        std::vector<std::string> env = privateEnv(root);
        env.push_back(std::string("LANGUAGE=") + language);
        int status = runCapturing({"-BrindlexRenderOnboarding", out.string()}, env, root / "log.txt");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        int files = 0;
        for (auto& e : fs::directory_iterator(out)) {
            ++files;
            const std::string name = e.path().filename().string();
            QImageReader reader(QString::fromStdString(e.path().string()));
            EXPECT_EQ(reader.format(), "png");
            EXPECT_EQ(reader.size().width(), name.starts_with("08") ? 1240 : 1040) << name;
            // The six sheets are at least 300 points high.
            if (name < "07") EXPECT_GE(reader.size().height(), 600) << name;
            else EXPECT_GT(reader.size().height(), 100) << name;
        }
        EXPECT_EQ(files, 8);
        EXPECT_FALSE(fs::exists(root / "data" / "Brindlex" / "running"));
        EXPECT_EQ(shelltest::readFile(root / "config" / "Brindlex" / "defaults.json"), stored);
    }
    // A folder that cannot be made: nothing written, still a clean exit.
    const fs::path root = shelltest::freshFolder("render-unusable");
    std::ofstream(root / "file") << "x";
    int status = runCapturing({"-BrindlexRenderOnboarding", (root / "file" / "shots").string()}, privateEnv(root),
                              root / "log.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(shelltest::readFile(root / "file"), "x");
    EXPECT_FALSE(fs::exists(root / "data" / "Brindlex" / "running"));
    // An empty setting is no render mode: the program starts as usual (and
    // the version flag ends it before any window).
    status = runCapturing({"-BrindlexRenderOnboarding", "", "--version"}, privateEnv(root), root / "log.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(shelltest::readFile(root / "log.txt").starts_with("Brindlex "));
}

TEST(Program, HelpAndVersionPrintAndEnd) {
    const fs::path root = shelltest::freshFolder("info");
    struct Case {
        std::vector<std::string> args;
        const char* starts;
    } cases[] = {
        {{"--version"}, "Brindlex " BRINDLEX_TEST_VERSION "\n"},
        {{"--help"}, "Usage: brindlex"},
        {{"/tmp", "--help", "--version"}, "Usage: brindlex"},
        {{"-onboardingCompleted", "YES", "--version"}, "Brindlex "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env = privateEnv(root);
        env.push_back("LANG=en_US.UTF-8");
        env.push_back("LC_ALL=en_US.UTF-8");
        env.push_back("LANGUAGE=en");
        int status = runCapturing(c.args, env, root / "out.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.args.back();
        EXPECT_TRUE(shelltest::readFile(root / "out.txt").starts_with(c.starts))
            << c.args.back() << ": " << shelltest::readFile(root / "out.txt");
        fs::remove(root / "out.txt");
        // Nothing was started: no lock, no state, no window.
        EXPECT_FALSE(fs::exists(root / "data" / "Brindlex")) << c.args.back();
    }
}
