// SPDX-License-Identifier: GPL-3.0-or-later
// Search runs over fake engines and a clock the test moves: the typing
// pause, paging, the content scope, merges racing a re-sort, the selection
// around a search, and a next page that brings an item again.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "search/panesearch.h"
#include "waiting.h"

using namespace brindlex;
using testsupport::waitUntil;

namespace {

// Drives a PaneSearch through its public calls, with fakes around it: a pane made of plain fields,
// a clock that fires on demand, a walk over a list in memory and a content engine that answers at
// once. Rig wires these in, type() edits the pane's text and announces it, and settle() fires the
// waiting timers and then waits for the phase to leave searching. A typed query does not run until
// the clock is fired, so a test can change the matches or drop the timers in between. The checks
// then read the results, the recorded calls and the pane's selection.
FileItem file(const QByteArray& path, qint64 size = 0) {
    FileItem i;
    i.url = path;
    i.name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    i.size = size;
    return i;
}

// Open fields stand behind the interface, so a test sets the pane's state directly and reads back
// what the search wrote, such as a cleared or restored selection.
struct FakePane : SearchPane {
    QString text;
    QSet<QByteArray> selected;
    QList<FileItem> listing;
    QByteArray root = "/data";
    bool hidden = false;
    QString filterText() const override { return text; }
    void setFilterText(const QString& t) override { text = t; }
    const QSet<QByteArray> selection() const override { return selected; }
    void setSelection(const QSet<QByteArray>& s) override { selected = s; }
    const QList<FileItem>& items() const override { return listing; }
    QByteArray searchRoot() const override { return root; }
    bool showsHidden() const override { return hidden; }
};

// The pending timers of the injected clock.
struct Clock {
    struct Timer {
        int ms;
        // Guards the callback: if the object it was scheduled for has been destroyed by the time
        // of fireAll(), the pointer is null and the callback is skipped.
        QPointer<QObject> context;
        std::function<void()> fire;
    };
    std::vector<Timer> timers;
    // Runs what is pending now, whatever its ms. The list is moved out first because a callback
    // may schedule another timer; that one lands in the emptied list and waits for the next
    // fireAll() instead of disturbing the loop.
    void fireAll() {
        auto due = std::move(timers);
        timers.clear();
        for (auto& t : due)
            if (t.context) t.fire();
    }
};

// A walk over a fixed list of matches that pages by skip and limit.
struct FakeWalk {
    // Guards matches and calls while a walk reads them, as the engine may be called from another
    // thread than the test's.
    std::mutex lock;
    QList<FileItem> matches;
    std::vector<RecursiveSearch::Config> calls;
    // Pages over the list as it stood when the call began and ignores the query, so whatever is in
    // matches counts as a hit. Each call's config is recorded for the tests to inspect.
    RecursiveSearch::Outcome operator()(const RecursiveSearch::Config& c, const CancelFlag& flag,
                                        const RecursiveSearch::BatchSink& sink) {
        QList<FileItem> all;
        {
            // Held only for recording and copying. The sink runs later without the lock, and a
            // test that swaps matches afterwards does not alter a walk already under way.
            std::lock_guard g(lock);
            calls.push_back(c);
            all = matches;
        }
        RecursiveSearch::Outcome out;
        QList<FileItem> batch;
        for (int i = c.skip; i < all.size(); ++i) {
            // A cancelled walk reports what it has handed over so far; matches still waiting in
            // the batch are dropped and not counted.
            if (flag.isCancelled()) return {out.emitted, 0, false, true};
            // Tested before adding, with the unsent batch counted in, so truncated is set only
            // when one more match really exists. With 12000 matches, skip 5000 and limit 5000 it
            // stops at index 10000 and sets it; with skip 10000 the list ends after 2000 and it
            // stays false.
            if (out.emitted + batch.size() >= c.limit) {
                out.truncated = true;
                break;
            }
            batch.append(all[i]);
            if (batch.size() == c.batchSize) {
                out.emitted += batch.size();
                // The exchange leaves an empty batch behind. Without that the same items would be
                // sent again and counted twice against the limit.
                sink(std::exchange(batch, {}));
            }
        }
        // Hands over the last, partly filled batch; an empty one is never sent.
        if (!batch.isEmpty()) {
            out.emitted += batch.size();
            sink(batch);
        }
        return out;
    }
};

struct Rig {
    FakePane pane;
    Clock clock;
    // Shared, because the engine's lambda keeps its own reference: a walk that outlasts the rig
    // still has a live object to work on.
    std::shared_ptr<FakeWalk> walk = std::make_shared<FakeWalk>();
    QList<ContentHit> hits;
    int contentSearches = 0;
    bool indexOn = true;
    // Paths the item lookup reports as missing, which stand for files deleted since they were
    // indexed.
    QSet<QByteArray> gone;
    // Declared last so that it is destroyed first, while the pane, clock and hits its engines
    // refer to still exist.
    PaneSearch search;

    Rig() {
        SearchEngines e;
        auto w = walk;
        e.recursive = [w](const RecursiveSearch::Config& c, const CancelFlag& f, const RecursiveSearch::BatchSink& s) {
            return (*w)(c, f, s);
        };
        e.contentIndex = [] { return static_cast<ContentIndex*>(nullptr); };
        e.contentEnabled = [this] { return indexOn; };
        e.contentSearch = [this](const QString&, int limit, std::function<void(QList<ContentHit>)> done, std::stop_token) {
            // Counts real calls to the engine, so a test can tell a run that skipped it from one
            // that found nothing.
            ++contentSearches;
            done(hits.mid(0, limit));
        };
        // A pointer to the set and not a copy, so paths a test adds after construction are seen by
        // the lookup.
        const QSet<QByteArray>* goneSet = &gone;
        e.item = [goneSet](const QByteArray& p) -> std::optional<FileItem> {
            if (goneSet->contains(p)) return std::nullopt;
            return file(p);
        };
        // Only records the request. No time passes by itself; the callback waits until a test
        // calls fireAll().
        e.after = [this](int ms, QObject* ctx, std::function<void()> fire) {
            clock.timers.push_back({ms, ctx, std::move(fire)});
        };
        search.setEngines(std::move(e));
        search.setPane(&pane);
    }
    // Detaches the pane before any member goes away, so the search does not hold on to a pane that
    // is being torn down.
    ~Rig() { search.setPane(nullptr); }

    // Sets the text before the notice, since queryDidChange() carries no text of its own.
    void type(const QString& t) {
        pane.text = t;
        search.queryDidChange();
    }
    // Fires the clock and waits for the run to finish.
    bool settle() {
        // Firing comes first: without it a delayed run would not have begun and the wait would
        // have nothing to observe. The result is false if the phase is still searching after 5
        // seconds; a failed run also counts as settled.
        clock.fireAll();
        return waitUntil([&] { return search.phase() != SearchPhase::searching(); }, 5000);
    }
    // Being a set, it drops repeats, so comparing its size with that of the results shows whether
    // a path was listed twice.
    QSet<QByteArray> resultPaths() const {
        QSet<QByteArray> out;
        for (const auto& i : search.results()) out.insert(i.url);
        return out;
    }
};

QList<FileItem> numbered(int n, const QByteArray& folder = "/data/sub") {
    QList<FileItem> out;
    // Starting at 100000 keeps all numbers six digits long, so order by name equals order by
    // number: m100009 comes before m100010, where m9 would come after m10.
    for (int i = 0; i < n; ++i) out.append(file(folder + "/m" + QByteArray::number(100000 + i)));
    return out;
}

}  // namespace

TEST(SearchRuns, TypingStartsOneRunPerPauseAndTheSameTextNone) {
    Rig rig;
    rig.walk->matches = numbered(3);
    rig.search.setScope(SearchScope::subfolders);
    rig.clock.fireAll();  // the scope's own run: no query, no filter, nothing to show
    EXPECT_EQ(rig.search.phase(), SearchPhase::idle());
    rig.type("m");
    rig.type("m1");
    rig.type("m10");
    // Earlier timers are not withdrawn: all three are still pending and all three fire below. The
    // single recorded walk therefore shows that the first two see they are out of date and do
    // nothing.
    ASSERT_EQ(rig.clock.timers.size(), 3u);
    EXPECT_EQ(rig.clock.timers.back().ms, 200);
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.walk->calls.size(), 1u) << "three keys in the pause give one run";
    EXPECT_EQ(rig.walk->calls[0].query, "m10");
    EXPECT_EQ(rig.search.results().size(), 3);

    // settle() emptied the clock, so any timer found here could only come from this repeated text.
    rig.type("m10");
    EXPECT_TRUE(rig.clock.timers.empty()) << "the same text twice starts nothing";

    rig.search.setScope(SearchScope::thisMac);
    rig.type("m100");
    ASSERT_FALSE(rig.clock.timers.empty());
    // Reads just the requested delay. The clock is not fired again, so no run starts in this
    // scope, for which the rig supplies no engine.
    EXPECT_EQ(rig.clock.timers.back().ms, 300) << "the whole computer waits a little longer";
}

TEST(SearchRuns, SubfoldersPageByPage) {
    Rig rig;
    rig.walk->matches = numbered(12000);
    rig.search.setScope(SearchScope::subfolders);
    rig.type("m");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.search.results().size(), 5000);
    EXPECT_TRUE(rig.search.truncated());
    EXPECT_EQ(rig.search.phase(), SearchPhase::done());

    rig.search.showMore();
    ASSERT_TRUE(rig.settle());
    // The second page asks for 5000 items after the 5000 already received, while the search's own
    // limit() is the running total of 10000.
    EXPECT_EQ(rig.walk->calls.back().skip, 5000);
    EXPECT_EQ(rig.walk->calls.back().limit, 5000);
    EXPECT_EQ(rig.search.results().size(), 10000);
    EXPECT_EQ(rig.search.emittedCount(), 10000);
    EXPECT_EQ(rig.search.limit(), 10000);
    EXPECT_TRUE(rig.search.truncated());
    // The second page has to be merged into the first by name; the check walks every neighbouring
    // pair across the seam between the two.
    for (int i = 1; i < rig.search.results().size(); ++i)
        ASSERT_TRUE(searchResultPrecedes(rig.search.results()[i - 1], rig.search.results()[i], SortKey::name, true));

    // Not while searching, and not when nothing more exists.
    rig.search.showMore();
    // The phase turns to searching inside showMore() itself, before the clock fires, which is why
    // the second call is refused at once and the limit stays put.
    EXPECT_EQ(rig.search.phase(), SearchPhase::searching());
    const int limit = rig.search.limit();
    rig.search.showMore();
    EXPECT_EQ(rig.search.limit(), limit);
    ASSERT_TRUE(rig.settle());
    // The third page brings the last 2000 of 12000 and the walk runs off the end of the list, so
    // there is nothing further to ask for.
    EXPECT_FALSE(rig.search.truncated());
    rig.search.showMore();
    EXPECT_EQ(rig.search.limit(), limit);
}

TEST(SearchRuns, ANextPageNeverListsAnItemTwice) {
    Rig rig;
    rig.walk->matches = numbered(300);
    rig.search.setScope(SearchScope::subfolders);
    rig.type("m");
    // Takes effect for the first run, because typing has only set a timer. The walk sees 200
    // matches when settle() fires it.
    rig.walk->matches = numbered(300).mid(0, 200);
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.search.results().size(), 200);
    // A file added before the next page shifts the walk: the item at the
    // page boundary comes again.
    QList<FileItem> shifted = numbered(300);
    shifted.insert(0, file("/data/sub/m000new"));
    rig.walk->matches = shifted;
    // The first run ended below its limit, so truncated is false and showMore() would do nothing.
    // Setting it by hand opens the way to a next page.
    rig.search.setTruncated(true);
    rig.search.showMore();
    ASSERT_TRUE(rig.settle());
    // The list now holds 301 items and the next walk skips 200, so it returns 101, starting with
    // m100199, which is already shown. Dropping that one gives 200 + 100 = 300. The new file sits
    // at index 0, in the skipped part, and does not appear.
    EXPECT_EQ(rig.search.results().size(), 300);
    EXPECT_EQ(rig.resultPaths().size(), rig.search.results().size()) << "each path once";
}

TEST(SearchRuns, ContentScope) {
    Rig rig;
    for (int i = 0; i < 500; ++i)
        rig.hits.append({"/docs/h" + QByteArray::number(1000 + i), i == 1 ? QString() : QStringLiteral("snip %1").arg(i)});
    rig.gone.insert("/docs/h1002");
    rig.search.setScope(SearchScope::content);
    // No sort key means the order of the hits is kept, which the check on the first result below
    // relies on.
    EXPECT_EQ(rig.search.sortKey(), std::nullopt);
    EXPECT_EQ(rig.search.limit(), 500);
    rig.search.setFilters({SearchKind::image, std::nullopt, std::nullopt});
    rig.clock.fireAll();
    EXPECT_EQ(rig.search.phase(), SearchPhase::idle()) << "filters without words show nothing in the content scope";
    EXPECT_EQ(rig.contentSearches, 0);
    // Clears the image filter again so that the search for words below is not narrowed by it.
    rig.search.setFilters({});

    rig.type("word");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.search.results().size(), 499) << "a deleted file is not shown";
    // Judged by the 500 hits the engine returned, which equals the limit, and not by the 499 rows
    // left after the missing file is dropped.
    EXPECT_TRUE(rig.search.truncated()) << "500 hits may mean more";
    EXPECT_EQ(rig.search.results()[0].url, "/docs/h1000") << "relevance order";
    EXPECT_EQ(rig.search.snippet("/docs/h1000"), QStringLiteral("snip 0"));
    EXPECT_EQ(rig.search.snippet("/docs/h1001"), std::nullopt) << "an empty snippet adds no entry";

    // With the index off, a new query still ends in the done phase, but the engine is not asked:
    // the counter stays at 1 from the search before.
    rig.indexOn = false;
    EXPECT_TRUE(rig.search.contentIndexOff());
    rig.type("other");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.search.phase(), SearchPhase::done());
    EXPECT_EQ(rig.contentSearches, 1);
}

TEST(SearchRuns, AMergeThatRacesAReSortIsRedone) {
    Rig rig;
    rig.search.setScope(SearchScope::subfolders);
    rig.type("m");
    // Throws away the typing timer so that no walk ever starts. The test plays the engine itself
    // and feeds results under the current generation.
    rig.clock.timers.clear();
    const long long gen = rig.search.generation();
    QList<FileItem> first;
    // Names rise while sizes fall from 600 to 1, so the two sort orders are opposite. A list left
    // in name order would start with sizes 600, 599 and fail the first comparison below.
    for (int i = 0; i < 600; ++i) first.append(file("/d/a" + QByteArray::number(1000 + i), 600 - i));
    rig.search.replaceResults(first, {}, gen);
    ASSERT_TRUE(waitUntil([&] { return rig.search.results().size() == 600; }, 5000));

    QList<FileItem> batch;
    for (int i = 0; i < 200; ++i) batch.append(file("/d/b" + QByteArray::number(1000 + i), 1000 + i));
    bool merged = false;
    // The merge starts under the name order, and the key changes before its answer is taken in.
    // The batch must neither be lost nor land in the old order.
    rig.search.appendBatch(batch, gen, [&] { merged = true; });
    rig.search.toggleSort(SortKey::size);  // while the merge runs off the main thread
    ASSERT_TRUE(waitUntil([&] { return merged; }, 5000));
    // 600 + 200 = 800 rules out a batch that was dropped or added twice by redoing the merge.
    ASSERT_TRUE(waitUntil([&] { return rig.search.results().size() == 800; }, 5000));
    const auto& r = rig.search.results();
    for (int i = 1; i < r.size(); ++i) ASSERT_LE(r[i - 1].size, r[i].size) << "sorted by size at " << i;

    // Two quick re-sorts of 800 results: the later one wins.
    rig.search.toggleSort(SortKey::name);
    rig.search.toggleSort(SortKey::name);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& x = rig.search.results();
            return searchResultPrecedes(x[1], x[0], SortKey::name, true);
        },
        5000));
    // Gives the overtaken sort time to deliver; if its answer were accepted late, the loop below
    // would meet an ascending list.
    QTest::qWait(50);
    EXPECT_FALSE(rig.search.sortAsc());
    for (int i = 1; i < r.size(); ++i)
        ASSERT_TRUE(searchResultPrecedes(r[i - 1], r[i], SortKey::name, false)) << "descending at " << i;
}

TEST(SearchRuns, SelectionAroundASearch) {
    Rig rig;
    // One more item than is selected, so restoring the selection is told apart from selecting
    // everything.
    rig.pane.listing = {file("/data/a"), file("/data/b"), file("/data/c"), file("/data/d")};
    rig.pane.selected = {"/data/a", "/data/b", "/data/c"};
    rig.search.setScope(SearchScope::thisMac);
    EXPECT_TRUE(rig.pane.selected.isEmpty()) << "cleared while the search runs";
    rig.search.exit();
    EXPECT_EQ(rig.pane.selected, (QSet<QByteArray>{"/data/a", "/data/b", "/data/c"})) << "Esc restores the selection";

    rig.search.setScope(SearchScope::subfolders);
    // Ends the search like exit() does, but for a pane that moves elsewhere: the remembered
    // selection is not put back.
    rig.search.endResultsSearch();
    EXPECT_TRUE(rig.pane.selected.isEmpty()) << "navigation clears it";
    EXPECT_EQ(rig.search.scope(), SearchScope::folder);

    // A selection asked for before its item is found waits for it.
    rig.walk->matches = numbered(5);
    rig.search.setScope(SearchScope::subfolders);
    rig.type("m");
    // Asked for before the clock fires, when there are no results yet. The request has to be kept
    // and applied once the run brings the path.
    rig.search.selectInResults({"/data/sub/m100003"});
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.pane.selected, (QSet<QByteArray>{"/data/sub/m100003"}));
}

TEST(SearchRuns, ThisComputerDropsHiddenPaths) {
    // Answers inside start() with two batches, the flag being true on the last one. One path lies
    // in a hidden folder and one is itself hidden; both have to go, as the pane does not show
    // hidden items.
    struct Session : SpotlightSession {
        bool stopped_ = false;
        void start(const SpotlightQuery&, int, Results on) override {
            on({"/h/visible.txt", "/h/.cache/x.txt", "/h/.dot"}, false);
            on({"/h/two.txt"}, true);
        }
        void stop() override { stopped_ = true; }
        bool stopped() const override { return stopped_; }
        long long totalAvailable() const override { return 3; }
        QStringList answeredSources() const override { return {QStringLiteral("names")}; }
        bool namesOnly() const override { return true; }
    };
    Rig rig;
    // Starts from the rig's engines, so the item lookup and the clock stay the fakes and only the
    // missing engine is added.
    SearchEngines e = rig.search.engines();
    e.spotlight = [] { return std::make_unique<Session>(); };
    rig.search.setEngines(e);
    rig.search.setScope(SearchScope::thisMac);
    rig.type("x");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.resultPaths(), (QSet<QByteArray>{"/h/visible.txt", "/h/two.txt"}));
    EXPECT_TRUE(rig.search.searchedNamesOnly());
    EXPECT_EQ(rig.search.answeredSources(), QStringList{"names"});
}
