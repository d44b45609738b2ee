// SPDX-License-Identifier: GPL-3.0-or-later
// The indexing pipeline over a real tree: what the walk collects and skips,
// a second pass that writes nothing, progress reports, pruning, and change
// application; and the change planner's table of batches.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "index/eventplanner.h"
#include "index/indexstore.h"
#include "index/pipeline.h"
#include "indextestdb.h"

using namespace brindlex;
namespace fs = std::filesystem;
using ContentIndexEventPlanner::Event;
using ContentIndexEventPlanner::Plan;

namespace {

// The database folder and the walked tree share one temporary folder but sit side by side, so a
// walk of `root` does not meet the index file. `index` must stay declared before `root`, which is
// built from `index.dir`; its destructor removes both.
struct Tree {
    IndexFolder index;
    fs::path root = index.dir / "root";
    Tree() { fs::create_directories(root); }
    // `rel` must not start with a slash: joining an absolute path would replace `root` and write
    // outside the tree.
    void file(const std::string& rel, const std::string& text = "hello") {
        fs::create_directories((root / rel).parent_path());
        put(root / rel, text);
    }
};

// The counter is optional and held by pointer, so it must outlive the hooks and every pass that
// uses them.
PipelineHooks fakeExtraction(std::atomic<int>* extracted = nullptr) {
    PipelineHooks h;
    h.extract = [extracted](const std::string& path, std::stop_token) {
        if (extracted) ++*extracted;
        std::string text;
        struct stat st {};
        // `stat` follows links, so a link to /dev/zero is seen as a device and not read. Reading a
        // pipe could block and reading that device would never end; both give empty text instead.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) text = slurp(path);
        return ExtractionResult{text, text.empty() ? "metadata" : "text"};
    };
    return h;
}

// Cuts `base` and the slash after it from each path, so every file must lie under `base` in the
// same resolved form. Sorting makes the comparison independent of the walk's order.
std::vector<std::string> names(const std::vector<IndexedFile>& files, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.path.substr(base.native().size() + 1));
    std::sort(out.begin(), out.end());
    return out;
}

// SQLite calls this for each commit on the connection it is set on. It must return 0: any other
// value turns the commit into a rollback.
int commitCounter(void* n) {
    ++*static_cast<std::atomic<int>*>(n);
    return 0;
}

}  // namespace

TEST(IndexPipeline, TheWalkCollectsFilesAndLeavesTheRestAlone) {
    Tree t;
    t.file("a.txt");
    t.file("sub/b.md");
    t.file("node_modules/pkg/index.js");
    t.file(".git/config");
    t.file("sub/.hidden.txt");
    t.file(".hiddendir/c.txt");
    t.file("build/out.txt");
    t.file("Thing.app/inside.txt");
    ASSERT_EQ(::mkfifo((t.root / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(t.root / "sub", t.root / "sublink");  // a link to a folder is not entered
    // A link to something that is not a folder is collected like a file, unlike `sublink` above.
    fs::create_symlink("/dev/zero", t.root / "zero");
    // The bytes ff and fe occur in no valid UTF-8, so this name is found again only if the walk
    // keeps paths as raw bytes.
    const std::string badName = std::string("bad\xff\xfe") + ".txt";
    t.file(badName, "non utf8 name");
    // Each turn adds 101 characters, so the loop ends after 11 turns at 1111. Every folder name
    // stays at 100, short enough for the file system, while the whole path grows long.
    std::string longRel;
    while (longRel.size() < 1100) longRel += "/" + std::string(100, 'd');
    // `substr(1)` drops the leading slash, which keeps the path relative to the root.
    t.file(longRel.substr(1) + "/deep.txt", "deep words");
    t.file("excluded/secret.txt");
    // The walk reports resolved paths, so the exclusion and the base cut off by `names` must both
    // use the resolved root.
    const auto resolved = *platform::realPath(t.root);
    const auto files = ContentIndexPipeline::enumerateFiles({t.root.string()}, {resolved.string() + "/excluded"});
    auto found = names(files, resolved);
    const std::vector<std::string> expected{"a.txt", badName, longRel.substr(1) + "/deep.txt", "pipe", "sub/b.md",
                                            "sublink", "zero"};
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    // "sublink" is a link to a folder: neither entered nor collected.
    sortedExpected.erase(std::find(sortedExpected.begin(), sortedExpected.end(), "sublink"));
    // Equality also proves the absences: nothing from node_modules, build, Thing.app, the excluded
    // folder or the dot names may appear.
    EXPECT_EQ(found, sortedExpected);
    for (const auto& f : files) {
        if (f.path.ends_with("a.txt")) {
            // The default text "hello" is 5 bytes.
            EXPECT_EQ(f.size, 5);
        }
    }
}

TEST(IndexPipeline, ALinkedRootIsWalkedUnderItsResolvedPath) {
    Tree t;
    t.file("x.txt");
    const fs::path link = t.index.dir / "link";
    fs::create_directory_symlink(t.root, link);
    const auto files = ContentIndexPipeline::enumerateFiles({link.string()}, {});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, platform::realPath(t.root)->string() + "/x.txt");
    // The root as given comes first and its resolved form second, so paths in either form can be
    // matched.
    EXPECT_EQ(ContentIndexPipeline::rootPaths({link.string()}),
              (std::vector<std::string>{link.string(), platform::realPath(t.root)->string()}));
    // A root that does not exist yields an empty list, not an exception.
    EXPECT_TRUE(ContentIndexPipeline::enumerateFiles({(t.index.dir / "missing").string()}, {}).empty());
}

TEST(IndexPipeline, FullPassIndexesPrunesAndASecondPassWritesNothing) {
    Tree t;
    for (int i = 0; i < 10; ++i) t.file("f" + std::to_string(i) + ".txt", "word" + std::to_string(i));
    t.file(std::string("bad\xff.txt"), "odd name words");
    IndexStore store(t.index.file);
    std::atomic<int> extracted{0};
    PipelineHooks hooks = fakeExtraction(&extracted);
    std::vector<double> fractions;
    hooks.progress = [&](double f, std::int64_t) { fractions.push_back(f); };
    auto outcome = ContentIndexPipeline::runFullPass({t.root.string()}, {}, store, {}, hooks);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.indexedCount, 11);
    EXPECT_EQ(fractions.size(), 11u);  // every step is 1/11 > 0.005
    EXPECT_EQ(store.call([](ContentIndexDatabase& db) { return db.search("odd", 5); }).size(), 1u);

    std::atomic<int> commits{0};
    // The hook counts commits on the store's own connection, and is set after the first pass so
    // that only later writes count.
    store.call([&](ContentIndexDatabase& db) { sqlite3_commit_hook(db.handle(), commitCounter, &commits); });
    extracted = 0;
    outcome = ContentIndexPipeline::runFullPass({t.root.string()}, {}, store, {}, hooks);
    // The count covers files already up to date as well as rewritten ones, so it stays 11 although
    // nothing is extracted or committed.
    EXPECT_EQ(outcome.indexedCount, 11);
    EXPECT_EQ(extracted, 0);  // the non-UTF-8 name too: its path stays bytes
    EXPECT_EQ(commits, 0);

    fs::remove(t.root / "f3.txt");
    outcome = ContentIndexPipeline::runFullPass({t.root.string()}, {}, store, {}, hooks);
    // The row of the removed file is pruned, which takes the count from 11 to 10.
    EXPECT_EQ(outcome.indexedCount, 10);
    // `commits` is destroyed before `store`, so the hook must be detached here or a commit during
    // the store's shutdown could write to a dead counter.
    store.call([](ContentIndexDatabase& db) { sqlite3_commit_hook(db.handle(), nullptr, nullptr); });
}

TEST(IndexPipeline, ProgressIsThrottledAndACancelledPassWritesNothing) {
    Tree t;
    for (int i = 0; i < 1000; ++i) t.file("f" + std::to_string(i), "w");
    IndexStore store(t.index.file);
    PipelineHooks hooks = fakeExtraction();
    std::vector<double> fractions;
    hooks.progress = [&](double f, std::int64_t) { fractions.push_back(f); };
    auto clock = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    hooks.now = [&] { return clock; };  // time stands still: only the fraction steps count
    ContentIndexPipeline::runFullPass({t.root.string()}, {}, store, {}, hooks);
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.front(), 0.001);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // With 1000 files each step is 0.001. A report about every 0.005 gives 0.001, 0.006, 0.011 and
    // so on to 0.996, then 1.0: 201 reports. The bounds leave room for rounding, which can delay a
    // report by one file.
    EXPECT_LE(fractions.size(), 202u);
    EXPECT_GE(fractions.size(), 190u);

    IndexFolder other;
    IndexStore fresh(other.file);
    std::stop_source stop;
    // Stopping before the pass starts means that not even a first batch may reach the new
    // database.
    stop.request_stop();
    const auto outcome = ContentIndexPipeline::runFullPass({t.root.string()}, {}, fresh, stop.get_token(), hooks);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.indexedCount, 0);
    EXPECT_EQ(fresh.call([](ContentIndexDatabase& db) { return db.count(); }), 0);
}

TEST(IndexPipeline, ARefusedRowCostsOnlyItsOwnFileAcrossBatches) {
    // Batches are written while the next ones are extracted: a row the
    // database refuses, in the first, a middle and the last batch, is
    // reported and every other file of its batch is still indexed.
    Tree t;
    const int files = 700;
    // Starting at 1000 keeps every name at four digits, so name order equals number order: f1003
    // holds word3, f1350 holds word350 and f1699 holds word699.
    for (int i = 0; i < files; ++i) t.file("f" + std::to_string(1000 + i), "word" + std::to_string(i));
    IndexStore store(t.index.file);
    store.call([](ContentIndexDatabase& db) {
        // ABORT undoes only the refused statement and leaves its transaction open, so the other
        // rows of a batch can still be saved.
        execSQL(db.handle(),
                "CREATE TRIGGER refuse BEFORE INSERT ON documents "
                "WHEN NEW.name IN ('f1003', 'f1350', 'f1699') BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    auto outcome = ContentIndexPipeline::runFullPass({t.root.string()}, {}, store, {}, fakeExtraction());
    EXPECT_FALSE(outcome.cancelled);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->find("refused"), std::string::npos);
    EXPECT_EQ(outcome.indexedCount, files - 3);
    // word350 belongs to the refused f1350. The next two searches look for direct neighbours of
    // refused rows, f1351 and f1698, which must be present.
    EXPECT_TRUE(store.call([](ContentIndexDatabase& db) { return db.search("word350", 5); }).empty());
    EXPECT_EQ(store.call([](ContentIndexDatabase& db) { return db.search("word351", 5); }).size(), 1u);
    EXPECT_EQ(store.call([](ContentIndexDatabase& db) { return db.search("word698", 5); }).size(), 1u);

    // A pass cancelled half way leaves whole batches and an intact file.
    IndexFolder other;
    IndexStore fresh(other.file);
    std::stop_source stop;
    PipelineHooks hooks = fakeExtraction();
    int extracted = 0;
    // The original hook is copied first; calling `hooks.extract` from inside its replacement would
    // recurse without end.
    const auto extract = hooks.extract;
    hooks.extract = [&](const std::string& path, std::stop_token token) {
        // The stop is requested during the 400th extraction, which itself still completes. Batches
        // written by then stay, and unfinished work is dropped, hence a row count above 0 and
        // below 400.
        if (++extracted == 400) stop.request_stop();
        return extract(path, token);
    };
    outcome = ContentIndexPipeline::runFullPass({t.root.string()}, {}, fresh, stop.get_token(), hooks);
    EXPECT_TRUE(outcome.cancelled);
    const auto kept = fresh.call([](ContentIndexDatabase& db) { return db.count(); });
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 400);
    EXPECT_TRUE(fresh.call([](ContentIndexDatabase& db) { return integrityOk(db); }));
}

TEST(IndexPipeline, ChangeApplicationFollowsTheTree) {
    Tree t;
    t.file("keep.txt", "kept");
    t.file("gone/a.txt", "a");
    t.file("gone/deeper/b.txt", "b");
    IndexStore store(t.index.file);
    const PipelineHooks hooks = fakeExtraction();
    // Rows are stored under resolved paths, so the events are built from the resolved root to
    // match them.
    const std::string r = platform::realPath(t.root)->string();
    ContentIndexPipeline::runFullPass({t.root.string()}, {}, store, {}, hooks);
    ASSERT_EQ(store.call([](ContentIndexDatabase& db) { return db.count(); }), 3);

    fs::remove_all(t.root / "gone");
    t.file("newdir/n1.txt", "n1");
    t.file("newdir/n2.txt", "n2");
    t.file("newdir/excluded.txt", "x");
    t.file("moddir/m.txt", "m");
    // The new text has a different length, so the change shows in the file's size even if both
    // writes share a timestamp.
    t.file("keep.txt", "kept and longer");
    auto result = ContentIndexPipeline::applyChanges(
        {{r + "/gone", IndexEvent::itemRemoved},
         {r + "/newdir", IndexEvent::itemCreated},
         {r + "/moddir", IndexEvent::itemModified},
         {r + "/keep.txt", IndexEvent::itemModified}},
        {r + "/newdir/excluded"}, store, {}, hooks);
    EXPECT_FALSE(result.error);
    // One removed path counts once, although it takes two rows with it, a.txt and deeper/b.txt.
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(result.indexed, 3);  // n1, n2 and keep.txt; the excluded file and the modified folder are left
    // Three rows less the two under `gone`, plus n1 and n2, makes three again; keep.txt is
    // rewritten in place.
    EXPECT_EQ(store.call([](ContentIndexDatabase& db) { return db.count(); }), 3);
    EXPECT_TRUE(store.call([](ContentIndexDatabase& db) { return db.search("excluded", 5); }).empty());

    // A path through a link is stored under its canonical form.
    fs::create_directory_symlink(t.root / "newdir", t.root / "alias");
    result = ContentIndexPipeline::applyChanges({{r + "/alias/n1.txt", IndexEvent::itemModified}}, {}, store, {}, hooks);
    // No row was ever stored under the alias, so this counts the path dropped, not rows deleted.
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(result.indexed, 0);  // n1 is unchanged under its canonical path
}

TEST(IndexPlanner, BatchesBecomePlans) {
    // A root is given in two forms, as watched and as resolved. Events may arrive in either, while
    // plans use the resolved one.
    const std::vector<WatchRoot> roots{{"/var/x", "/private/var/x"}};
    // Exclusions match as plain text prefixes, so this entry also covers `db.sqlite-wal`. Roots
    // match only at a slash: /var/xy/a is not inside /var/x.
    const std::vector<std::string> excluded{"/private/var/x/db.sqlite"};
    struct Case {
        const char* name;
        std::vector<Event> events;
        Plan::Kind kind;
        // Maps each resolved path to the flags of all its events, joined by OR: 0x100 with 0x1000
        // | 0x400 gives 0x1500. It must be empty for a plan that is not incremental.
        std::map<std::string, std::uint32_t> paths;
    };
    const Case cases[] = {
        {"root changed wins", {{"/var/x/a", 0x1000}, {"/var/x/b", 0x20}}, Plan::Kind::fullRescan, {}},
        {"history done only", {{"/var/x/a", 0x10}}, Plan::Kind::none, {}},
        {"inode metadata only", {{"/var/x/a", 0x400}}, Plan::Kind::none, {}},
        {"flags merge", {{"/var/x/a", 0x100}, {"/var/x/a", 0x1000 | 0x400}}, Plan::Kind::incremental,
         {{"/private/var/x/a", 0x1500}}},
        {"both forms are one path", {{"/var/x/a", 0x1000}, {"/private/var/x/a", 0x200}}, Plan::Kind::incremental,
         {{"/private/var/x/a", 0x1200}}},
        {"the root and outside", {{"/var/x", 0x1000}, {"/var/y/a", 0x1000}, {"/var/xy/a", 0x1000}}, Plan::Kind::none, {}},
        {"hidden and skipped", {{"/var/x/.git/index", 0x1000}, {"/var/x/.DS_Store", 0x100}, {"/var/x/d/.h/f", 0x100},
                                {"/var/x/node_modules/p/i.js", 0x100}},
         Plan::Kind::none, {}},
        {"excluded prefix", {{"/var/x/db.sqlite-wal", 0x1000}}, Plan::Kind::none, {}},
        {"empty", {}, Plan::Kind::none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan p = ContentIndexEventPlanner::plan(c.events, roots, excluded);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.paths, c.paths);
    }
    // Tests both sides of the limit: 500 distinct paths are still handled one by one, while 501
    // turn the batch into a full rescan.
    for (std::size_t n : {500u, 501u}) {
        std::vector<Event> events;
        for (std::size_t i = 0; i < n; ++i) events.push_back({"/var/x/f" + std::to_string(i), 0x1000});
        const Plan p = ContentIndexEventPlanner::plan(events, roots, {});
        EXPECT_EQ(p.kind, n == 500 ? Plan::Kind::incremental : Plan::Kind::fullRescan) << n;
    }
}
