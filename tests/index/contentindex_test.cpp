// SPDX-License-Identifier: GPL-3.0-or-later
// The content index model: settings and roots, passes, clear and remove
// while a pass runs, search, and the change scheduling's limits.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/inotify.h>

#include <QSignalSpy>
#include <thread>

#include "index/contentindex.h"
#include "indextestdb.h"
#include "platform/defaults.h"
#include "platform/fswatch.h"
#include "waiting.h"

using namespace brindlex;
using testsupport::waitUntil;
namespace fs = std::filesystem;
using Plan = ContentIndexEventPlanner::Plan;

namespace {

// The members are initialised in this order: root and defaults are both built from folder.dir, so
// folder has to stay first. The configuration file and the database lie beside root, not under it,
// so a pass over root finds only the files a test wrote.
struct ModelFixture {
    IndexFolder folder;
    fs::path root = folder.dir / "root";
    platform::Defaults defaults{folder.dir / "defaults.json"};
    ModelFixture() { fs::create_directories(root); }
    void file(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        put(root / rel, text);
    }
    // The real extraction is replaced by a plain read of the file, so what is indexed is exactly
    // what file() wrote. A slowMs above zero stretches each extraction, which gives a test time to
    // act while a pass is still running.
    std::unique_ptr<ContentIndex> make(QList<QByteArray> roots, int slowMs = 0) {
        auto index = std::make_unique<ContentIndex>(defaults, folder.dir / "db" / "content-index.sqlite", roots);
        PipelineHooks hooks;
        // slowMs is captured by value because the hook is called long after make() has returned.
        hooks.extract = [slowMs](const std::string& path, std::stop_token) {
            if (slowMs) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
            return ExtractionResult{slurp(path), "text"};
        };
        index->setPipelineHooksForTesting(hooks);
        index->setDrainDelayForTesting(30);
        return index;
    }
    QByteArray rootBytes() const { return QByteArray::fromStdString(root.native()); }
};

// Turns the callback search into a plain call by waiting up to five seconds for the answer. A
// timeout is recorded as a failure and gives an empty list, so a test expecting no hits still
// fails if no answer came.
QList<ContentIndex::SearchResult> searchNow(ContentIndex& index, const QString& q) {
    bool done = false;
    QList<ContentIndex::SearchResult> out;
    index.search(q, 500, [&](QList<ContentIndex::SearchResult> r) {
        out = std::move(r);
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, 5000));
    return out;
}

// Idle says nothing of changes that still wait for the drain. Tests that hand in a plan therefore
// also wait for a pass counter to move, or they could go on before the pass has begun.
bool idle(ContentIndex& index) { return !index.isIndexing() && !index.passRunningForTesting(); }

}  // namespace

TEST(ContentIndexModel, RootsComeFromTheSettingsOrTheDefaults) {
    ModelFixture f;
    {
        // With nothing stored yet, the roots are the default ones and indexing is off. The block
        // destroys this index before the setting is changed below.
        ContentIndex index(f.defaults, f.folder.file);
        EXPECT_EQ(index.roots(), ContentIndex::defaultRoots());
        EXPECT_FALSE(index.enabled());
    }
    // A stored empty list is a choice of its own: it means no roots, and the defaults must not
    // come back in its place.
    f.defaults.setTexts("contentIndexPaths", {});
    ContentIndex index(f.defaults, f.folder.file);
    EXPECT_TRUE(index.roots().isEmpty());

    // The defaults: the download folder then the desktop, when they exist
    // and are not the home folder.
    const QByteArray home = qgetenv("HOME");
    // Only Desktop is created in this home, so the expected list has one entry and the absent
    // download folder is left out.
    const fs::path fakeHome = f.folder.dir / "home";
    fs::create_directories(fakeHome / "Desktop");
    qputenv("HOME", QByteArray::fromStdString(fakeHome.native()));
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // The folder named here does not exist, so a user folder configuration on the machine running
    // the test cannot change the result.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((f.folder.dir / "noconfig").native()));
    EXPECT_EQ(ContentIndex::defaultRoots(), QList<QByteArray>{QByteArray::fromStdString((fakeHome / "Desktop").native())});
    // The environment belongs to the whole process, so later tests would see the fake home. The
    // check above is an EXPECT, so these lines are reached even when it fails.
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", configHome);
}

// Numbers in names sort by value: "Folder 2" comes before "Folder 10", though byte order would put
// "Folder 10" first because '1' is below '2'.
TEST(ContentIndexModel, AddingRootsSortsAndIgnoresMissingOrListed) {
    ModelFixture f;
    fs::create_directories(f.folder.dir / "Folder 10");
    fs::create_directories(f.folder.dir / "Folder 2");
    auto index = f.make({});
    QSignalSpy rootsSpy(index.get(), &ContentIndex::rootsChanged);
    index->addRoot(QByteArray::fromStdString((f.folder.dir / "Folder 10").native()));
    // The trailing slash is dropped before the root is stored, so the next call, without a slash,
    // names a root already listed. Of the four calls only two change the list, hence two signals
    // and two stored paths.
    index->addRoot(QByteArray::fromStdString((f.folder.dir / "Folder 2/").native()));
    index->addRoot(QByteArray::fromStdString((f.folder.dir / "Folder 2").native()));
    index->addRoot(QByteArray::fromStdString((f.folder.dir / "missing").native()));
    ASSERT_EQ(index->roots().size(), 2);
    EXPECT_TRUE(index->roots()[0].endsWith("Folder 2"));
    EXPECT_EQ(rootsSpy.count(), 2);
    EXPECT_EQ(f.defaults.texts("contentIndexPaths")->size(), 2u);
}

TEST(ContentIndexModel, AFullPassIndexesAndSearchesFindTheFiles) {
    ModelFixture f;
    for (int i = 0; i < 20; ++i) f.file("f" + std::to_string(i) + ".txt", "alpha 季度报告 " + std::to_string(i));
    auto index = f.make({f.rootBytes()});
    index->start();  // off: nothing
    EXPECT_FALSE(index->isIndexing());
    EXPECT_TRUE(searchNow(*index, "alpha").isEmpty());
    std::vector<std::int64_t> counts;
    // Connected before indexing is enabled, so that the first change of the count is recorded too.
    QObject::connect(index.get(), &ContentIndex::indexedCountChanged, [&] { counts.push_back(index->indexedCount()); });
    index->setEnabled(true);
    // The model reports indexing as soon as setEnabled returns, before any file has been handled,
    // so a caller never sees a gap between enabling and the pass.
    EXPECT_TRUE(index->isIndexing());
    index->start();  // the second start does nothing
    // Both conditions are needed: the count can reach 20 while the pass is still finishing, and
    // the date and progress checked next belong to a finished pass.
    ASSERT_TRUE(waitUntil([&] { return idle(*index) && index->indexedCount() == 20; }, 10000));
    EXPECT_TRUE(index->lastIndexedAt().has_value());
    EXPECT_DOUBLE_EQ(index->progress(), 1.0);
    EXPECT_TRUE(index->lastError().isEmpty());
    EXPECT_EQ(searchNow(*index, "alpha").size(), 20);
    EXPECT_EQ(searchNow(*index, "季度").size(), 20);
    EXPECT_TRUE(searchNow(*index, "   ").isEmpty());
    // The count signal fired only for real changes.
    ASSERT_FALSE(counts.empty());
    EXPECT_NE(counts.front(), 0);
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_NE(counts[i], counts[i - 1]);
    index->setEnabled(false);
    EXPECT_TRUE(searchNow(*index, "alpha").isEmpty());
    EXPECT_EQ(f.defaults.boolean("contentIndexEnabled"), false);
}

TEST(ContentIndexModel, ClearDuringAPassWaitsAndEmpties) {
    ModelFixture f;
    for (int i = 0; i < 200; ++i) f.file("f" + std::to_string(i), "word");
    auto index = f.make({f.rootBytes()}, 3);
    index->setEnabled(true);
    // Waiting for more than 5 of the 200 slowed files puts the clear in the middle of the pass,
    // with rows already written and many still to come.
    ASSERT_TRUE(waitUntil([&] { return index->indexedCount() > 5; }, 10000));
    index->clear();
    ASSERT_TRUE(waitUntil([&] { return index->indexedCount() == 0 && !index->lastIndexedAt(); }, 10000));
    // Nothing resumes, and no late write of the cancelled pass appears.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(index->isIndexing());
    EXPECT_EQ(index->indexedCount(), 0);
    EXPECT_DOUBLE_EQ(index->progress(), 0.0);
    // The rows are counted through a second connection, so the check rests on the file itself and
    // not on the count the model keeps.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((f.folder.dir / "db" / "content-index.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM documents"), "0");
    sqlite3_close(db);
}

// A pass already under way may still hold files of the removed root. Whichever kind of pass it is,
// the end state must be the single row of b/keep.
TEST(ContentIndexModel, RemovingARootDuringPassesLeavesNoRowUnderIt) {
    struct Case {
        const char* name;
        bool duringChangePass;
    };
    for (const Case& c : {Case{"a full pass", false}, Case{"a change pass", true}}) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        // The change pass case starts with one file under a, so its first pass ends with 2 rows:
        // a/f0 and b/keep. The other case needs 150 files to keep the full pass busy.
        for (int i = 0; i < (c.duringChangePass ? 1 : 150); ++i) f.file("a/f" + std::to_string(i), "word");
        f.file("b/keep", "word");
        const QByteArray a = QByteArray::fromStdString((f.root / "a").native());
        const QByteArray b = QByteArray::fromStdString((f.root / "b").native());
        auto index = f.make({a, b}, 3);
        index->setEnabled(true);
        if (c.duringChangePass) {
            ASSERT_TRUE(waitUntil([&] { return idle(*index) && index->indexedCount() == 2; }, 10000));
            Plan plan;
            // The plan names 149 paths, from f1 to f149. That is below the 500 above which
            // collected changes turn into a full pass, so this stays a change pass.
            plan.kind = Plan::Kind::incremental;
            for (int i = 1; i < 150; ++i) {
                f.file("a/f" + std::to_string(i), "word");
                plan.paths[platform::realPath(f.root)->native() + "/a/f" + std::to_string(i)] = 0x100;
            }
            index->handlePlan(plan);
            ASSERT_TRUE(waitUntil([&] { return index->changePassesStartedForTesting() == 1; }, 5000));
            waitUntil([] { return false; }, 100);  // the change pass is writing
        } else {
            ASSERT_TRUE(waitUntil([&] { return index->indexedCount() > 5; }, 10000));
        }
        // Read before the removal, because removing a root starts a full pass of its own. Waiting
        // for idle alone could succeed before that pass begins.
        const int full0 = index->fullPassesStartedForTesting();
        index->removeRoot(a);
        ASSERT_TRUE(waitUntil([&] { return idle(*index) && index->fullPassesStartedForTesting() > full0; }, 20000));
        // Leaves time for a late write of the interrupted pass to land, so that the row count
        // below would show it.
        waitUntil([] { return false; }, 300);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((f.folder.dir / "db" / "content-index.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM documents"), "1");
        sqlite3_close(db);
        EXPECT_EQ(index->indexedCount(), 1);
    }
}

// Up to 500 distinct paths are handled by one change pass; 501 or more become one full pass. The
// batches of a case are handed over without waiting, so they gather before the drain and count
// together: 250 and 251 make 501.
TEST(ContentIndexModel, CollectedChangesBecomeOnePassOfTheRightKind) {
    ModelFixture f;
    f.file("x", "x");
    auto index = f.make({f.rootBytes()});
    index->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return idle(*index) && index->indexedCount() == 1; }, 10000));
    // The paths are numbered from `from` to from + n - 1, so two batches with the same range name
    // the same paths. {0, 1} given twice is one path and gives one change pass.
    auto planOf = [&](int from, int n) {
        Plan p;
        p.kind = Plan::Kind::incremental;
        for (int i = from; i < from + n; ++i) p.paths[f.root.native() + "/p" + std::to_string(i)] = 0x1000;
        return p;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> batches;
        int fullPasses;
        int changePasses;
    };
    for (const Case& c : {Case{"2 x 300", {{0, 300}, {300, 300}}, 1, 0}, Case{"500", {{0, 500}}, 0, 1},
                          Case{"501", {{0, 250}, {250, 251}}, 1, 0}, Case{"one path twice", {{0, 1}, {0, 1}}, 0, 1}}) {
        SCOPED_TRACE(c.name);
        const int full0 = index->fullPassesStartedForTesting();
        const int change0 = index->changePassesStartedForTesting();
        for (const auto& [from, n] : c.batches) index->handlePlan(planOf(from, n));
        ASSERT_TRUE(waitUntil(
            [&] {
                return idle(*index) && index->pendingPathCountForTesting() == 0 && !index->pendingFullRescanForTesting() &&
                       index->fullPassesStartedForTesting() + index->changePassesStartedForTesting() > full0 + change0;
            },
            10000));
        // Longer than the drain delay of 30 set by make(), so a second pass started by mistake
        // would be counted by the checks that follow.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(index->fullPassesStartedForTesting() - full0, c.fullPasses);
        EXPECT_EQ(index->changePassesStartedForTesting() - change0, c.changePasses);
    }
    // A plan reaching a stopped model is dropped.
    index->setEnabled(false);
    index->handlePlan(planOf(0, 3));
    EXPECT_EQ(index->pendingPathCountForTesting(), 0u);
}

TEST(ContentIndexModel, AFullRescanOwedAtStopIsNotStartedAfterTheDatabaseOpens) {
    ModelFixture f;
    f.file("x", "x");
    const fs::path file = f.folder.dir / "db" / "content-index.sqlite";
    fs::create_directories(file.parent_path());
    // Another connection holds the file's lock, so opening it waits.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    // In rollback journal mode an exclusive transaction keeps out readers as well as writers,
    // which write-ahead logging would not do. The mode is therefore set before the transaction
    // begins.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE; CREATE TABLE t(a);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    auto index = f.make({f.rootBytes()});
    index->setEnabled(true);  // the open waits for the lock
    Plan full;
    full.kind = Plan::Kind::fullRescan;
    index->handlePlan(full);
    waitUntil([] { return false; }, 150);  // the drain runs and waits for the same open
    index->stop();
    // Ending the transaction releases the lock, so the waiting open can now go through. The long
    // wait after it gives a wrongly kept rescan the time to start.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(index->fullPassesStartedForTesting(), 0);
    EXPECT_FALSE(index->isIndexing());
}

TEST(ContentIndexModel, ADatabaseThatCannotOpenShowsTheError) {
    ModelFixture f;
    const fs::path file = f.folder.dir / "db" / "content-index.sqlite";
    // SQLite cannot open a folder as a database, so the failure is certain and needs no change of
    // permissions.
    fs::create_directories(file);  // a folder where the file should be
    auto index = f.make({f.rootBytes()});
    index->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !index->isIndexing(); }, 5000));
    EXPECT_TRUE(index->lastError().startsWith(QStringLiteral("本地索引无法打开：")));
    EXPECT_TRUE(searchNow(*index, "x").isEmpty());
}

TEST(ContentIndexModel, ExcludedPathsAreTheDatabaseAndTheConfiguration) {
    ModelFixture f;
    auto index = f.make({});
    const auto excluded = index->excludedPaths();
    // An ASSERT, because the lines below index into the list. The database is given as a file
    // path, while the configuration ends with a slash and so stands for a folder.
    ASSERT_EQ(excluded.size(), 2u);
    EXPECT_TRUE(excluded[0].ends_with("/db/content-index.sqlite"));
    EXPECT_TRUE(excluded[1].ends_with("/"));
}

// Here the changes come from the real file system watch and not from plans made by the test. The
// delay is put back from 30 to 2000, and the waits of 5000 leave room for it.
TEST(ContentIndexModel, WatchingFollowsWritesRenamesAndDeletes) {
    ModelFixture f;
    f.file("first.txt", "first");
    auto index = f.make({f.rootBytes()});
    index->setDrainDelayForTesting(2000);  // as the application waits
    index->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return idle(*index) && index->indexedCount() == 1; }, 10000));
    EXPECT_EQ(index->watcherCountForTesting(), 1u);
    waitUntil([] { return false; }, 100);
    // Two new folders and a file appear at once. An inotify watch covers one folder, not those
    // below it, so the file can be there before its folder is watched, and it must be found all
    // the same.
    f.file("deep/er/written.txt", "zebra words");
    EXPECT_TRUE(waitUntil([&] { return searchNow(*index, "zebra").size() == 1; }, 5000));
    // Renaming a folder raises events for the folder, not for the files in it. The one hit under
    // the new path shows that the row below followed and that the old path is gone.
    fs::rename(f.root / "deep", f.root / "renamed");
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto hits = searchNow(*index, "zebra");
            return hits.size() == 1 && hits[0].path.contains("/renamed/er/written.txt");
        },
        5000));
    fs::remove(f.root / "first.txt");
    EXPECT_TRUE(waitUntil([&] { return searchNow(*index, "first").isEmpty() && index->indexedCount() == 1; }, 5000));
}

TEST(ContentIndexModel, ARefusedWatchGivesOneFullPassAndSaysWhy) {
    ModelFixture f;
    for (int i = 0; i < 4; ++i) f.file("d" + std::to_string(i) + "/x", "x");
    auto index = f.make({f.rootBytes()});
    // Static, so that the lambda can use it without a capture. It is set to zero again because a
    // static keeps its value if the test is repeated in one process.
    static std::atomic<int> adds{0};
    adds = 0;
    // The first watch is really added and each later one fails as the system call does, with -1
    // and errno. ENOSPC is what inotify gives when the user's limit of watches is reached.
    platform::inotifySyscalls().addWatch = [](int fd, const char* path, std::uint32_t mask) {
        if (adds++ == 0) return ::inotify_add_watch(fd, path, mask);
        errno = ENOSPC;
        return -1;
    };
    index->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return index->fullPassesStartedForTesting() == 2 && idle(*index); }, 10000));
    platform::resetInotifySyscalls();
    // Several folders are refused, so this wait would reveal a further pass if each refusal asked
    // for its own.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(index->fullPassesStartedForTesting(), 2);  // the first pass and one for the refusals
    EXPECT_TRUE(index->lastError().contains(QStringLiteral("监视")));
}
