// SPDX-License-Identifier: GPL-3.0-or-later
// plocate as the whole-computer search's name source, over a database made
// by updatedb.plocate from a tree in the build folder (the system's
// updatedb.conf prunes /tmp).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/metasearch.h"
#include "platform/spawn.h"

namespace fs = std::filesystem;
using namespace platform::metasearch;

namespace {

// The tree and its database are built once for the suite, and its tests only read them. Where the
// tools are missing or the indexing fails, ready stays false and SetUp skips each test. The tests
// search through find, which passes the database to locate, and compare the sorted names, so the
// order of plocate's answers does not matter.
class Locate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One tree per process: ctest runs each test in a process of its own, at once.
        const std::string tag = std::to_string(::getpid());
        root = fs::current_path() / ("metasearch-tree-" + tag);
        // Clears what an earlier process with the same id may have left, since extra files would
        // change the expected results.
        fs::remove_all(root);
        for (const char* d : {"sub", ".hidden", "deep/er"}) fs::create_directories(root / d);
        for (const char* f : {"-dash report.txt", "a*b report.txt", "x[1] report.txt", "sub/Report one.txt",
                              ".hidden/report two.txt", "deep/er/report three.txt", "plain.txt", "q?mark.txt",
                              "back\\slash.txt"})
            std::ofstream(root / f) << "x";
        // More files than the limit of 10 in HiddenLimitAndStop, and fewer than the default of
        // 100.
        for (int i = 0; i < 30; ++i) std::ofstream(root / ("many-" + std::to_string(i) + ".dat")) << "x";
        db = fs::current_path() / ("metasearch-" + tag + ".db");
        const auto updatedb = platform::findExecutable("updatedb.plocate", {"/usr/sbin", "/sbin"});
        if (!updatedb) return;
        // With -l 0 the database does not require plocate to check whether the user may see the
        // parent folders.
        const auto r = platform::runToEnd(*updatedb, {"-U", root.string(), "-o", db.string(), "-l", "0"},
                                          std::chrono::seconds(30));
        ready = r.succeeded() && locateProgram(db).has_value();
    }
    static void TearDownTestSuite() {
        fs::remove_all(root);
        fs::remove(db);
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << "plocate or updatedb.plocate is missing";
    }
    static std::vector<std::string> names(const LocateOutcome& o) {
        std::vector<std::string> out;
        for (const auto& p : o.paths) out.push_back(fs::path(p).filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static LocateOutcome find(std::vector<std::string> words, std::size_t limit = 100, bool hidden = false) {
        return locate({std::move(words), limit, hidden, db});
    }
    static inline fs::path root, db;
    static inline bool ready = false;
};

}  // namespace

TEST(LocatePattern, EscapesWhatWouldBeAGlob) {
    EXPECT_EQ(locatePattern("report"), "report");
    // A word with a glob character is matched against the whole name, so it gets a star at both
    // ends to be found anywhere in it, and its own characters a backslash. A plain word already
    // matches as a part and stays as it is.
    EXPECT_EQ(locatePattern("a*b"), "*a\\*b*");
    EXPECT_EQ(locatePattern("x[1]"), "*x\\[1]*");
    EXPECT_EQ(locatePattern("q?"), "*q\\?*");
    EXPECT_EQ(locatePattern("a\\b"), "*a\\\\b*");
    // The options ask for any case, the base name only and NUL between results, which keeps names
    // with line feeds whole.
    const auto args = locateArguments({{"-dash", "x"}, 7, false, "/db"});
    EXPECT_EQ(args, (std::vector<std::string>{"-i", "-b", "-0", "-l", "7", "-d", "/db", "--", "-dash", "x"}))
        << "a word beginning with - comes after --";
    // A dot counts only at the start of a component, in folders as well as in the last name; "b.c"
    // is not hidden.
    EXPECT_TRUE(hasHiddenComponent("/a/.b/c"));
    EXPECT_TRUE(hasHiddenComponent(".b"));
    EXPECT_FALSE(hasHiddenComponent("/a/b.c/d"));
}

TEST_F(Locate, WordsAreTakenLiterally) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> names;
    } cases[] = {
        {{"-dash"}, {"-dash report.txt"}},
        {{"a*b"}, {"a*b report.txt"}},
        {{"x[1]"}, {"x[1] report.txt"}},
        {{"q?"}, {"q?mark.txt"}},
        {{"back\\"}, {"back\\slash.txt"}},
        {{"REPORT", "one"}, {"Report one.txt"}},  // every word, any case
        {{"report"}, {"-dash report.txt", "Report one.txt", "a*b report.txt", "report three.txt", "x[1] report.txt"}},
        {{"nothing-like-this"}, {}},
    };
    // The expected names are in byte order, as names sorts them: "-" before "R" before "a".
    // "report two.txt" is absent from the "report" case because its folder is hidden. Finding
    // nothing still counts as answered, with an empty list.
    for (const auto& c : cases) {
        const LocateOutcome o = find(c.words);
        EXPECT_TRUE(o.answered) << o.error;
        EXPECT_EQ(names(o), c.names) << c.words.front();
    }
}

TEST_F(Locate, HiddenLimitAndStop) {
    EXPECT_EQ(names(find({"two"})), std::vector<std::string>{}) << "a hidden folder's file is dropped";
    EXPECT_EQ(names(find({"two"}, 100, true)), std::vector<std::string>{"report two.txt"});
    EXPECT_EQ(find({"many-"}, 10).paths.size(), 10u) << "the limit";
    EXPECT_EQ(find({"many-"}, 100).paths.size(), 30u);
    // The stop is requested before locate is called, so the outcome does not depend on timing.
    std::stop_source stop;
    stop.request_stop();
    const LocateOutcome stopped = locate({{"many-"}, 100, false, db}, stop.get_token());
    EXPECT_FALSE(stopped.answered) << "a stop before the run ends it with nothing";
    EXPECT_FALSE(locate({{"x"}, 10, false, root / "no-such.db"}).answered) << "no database, no answer";
}
