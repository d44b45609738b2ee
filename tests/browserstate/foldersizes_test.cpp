// SPDX-License-Identifier: GPL-3.0-or-later
// The folder-size driver of a file table, the pane's size writes, the
// selection totals and their text, and the free-space refresh.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "browser/foldersizeservice.h"
#include "browser/pathkey.h"
#include "browserstate/foldersizedriver.h"
#include "browserstate/sizesummary.h"
#include "common/display.h"
#include "common/loctext.h"
#include <thread>
#include "support.h"

using namespace bxtest;
using namespace std::chrono_literals;

namespace {

// A walk that answers from a table; folders named in `hold` wait until
// released. It notes the order in which folders were walked and the most
// walks seen at once.
struct TableWalk {
    // Walks run on the service's threads while the test calls release and walked, so those share
    // this lock. The tests fill hold and results before they ask for sizes, when no walk can be
    // reading them yet.
    std::mutex lock;
    std::condition_variable cv;
    QList<QByteArray> order;
    QSet<QByteArray> hold;
    // A stored nullopt makes the walk fail; a folder without an entry gets the default measure
    // instead.
    QHash<QByteArray, std::optional<FolderMeasure>> results;
    int now = 0, most = 0;

    FolderSizeService::Walk walk() {
        // The walk captures this, so the table has to outlive the service that runs it.
        return [this](const QByteArray& f, const std::function<bool()>& stop) -> std::optional<FolderMeasure> {
            std::unique_lock<std::mutex> g(lock);
            // Noted on entry, before a held folder waits, so the tests can count walks that have
            // started but not finished.
            order.append(f);
            most = std::max(most, ++now);
            while (hold.contains(f) && !stop()) cv.wait_for(g, 5ms);
            // The wait above wakes every 5 ms because nothing signals the condition when stop
            // turns true.
            --now;
            if (stop()) return std::nullopt;
            // The default size depends on the path: one of 40 bytes gives 1040, so a test can work
            // out the expected value.
            return results.value(f, FolderMeasure{1000 + static_cast<std::int64_t>(f.size()), 0, 1});
        };
    }
    void release(const QByteArray& f) {
        std::lock_guard<std::mutex> g(lock);
        hold.remove(f);
        cv.notify_all();
    }
    // Returns a copy made under the lock, as walks may still be appending.
    QList<QByteArray> walked() {
        std::lock_guard<std::mutex> g(lock);
        return order;
    }
};

// Members are destroyed from the bottom up: the driver before the service it points to, and the
// service before the cache and the walk it uses.
struct DriverRig {
    Rig rig;
    TableWalk walk;
    FolderSizeCache cache;
    std::unique_ptr<FolderSizeService> service;
    std::unique_ptr<FolderSizeDriver> driver;
    PaneState* pane = nullptr;
    QByteArray dir;

    explicit DriverRig(int folders, int gate = 2) {
        service = std::make_unique<FolderSizeService>(cache, walk.walk(), gate);
        driver = std::make_unique<FolderSizeDriver>(service.get());
        // Counts every folder as local, so the tests do not depend on the mounts of the machine.
        driver->isLocal = [](const QByteArray&) -> std::optional<bool> { return true; };
        dir = rig.mkdir("d");
        pane = rig.singlePane(dir);
        QList<FileItem> items;
        // Padded to two digits, so the order by name is also the order by number: f02 comes before
        // f10. url() has to build the same names.
        for (int i = 1; i <= folders; ++i) items.append(folder(dir, QString("f%1").arg(i, 2, 10, QChar('0'))));
        pane->setItems(items);
    }
    QByteArray url(int i) const { return dir + "/f" + QByteArray::number(i).rightJustified(2, '0'); }
    // Empty both for a row that does not exist and for one without a size yet; a failed folder
    // gives -1.
    std::optional<qint64> sizeOf(int i) const {
        for (const FileItem& it : pane->items())
            if (it.url == url(i)) return it.folderSize();
        return std::nullopt;
    }
    // Rows that are not candidates, such as links, do not hold this back. A mark of -1 counts as a
    // size.
    bool allSized() const {
        for (const FileItem& it : pane->items())
            if (isSizeCandidate(it) && !it.folderSize()) return false;
        return true;
    }
};

}  // namespace

TEST(FolderSizeDriverTest, VisibleFirstThreeInFlightWrittenInBatches) {
    // The second argument, 8, is well above three, so that the service's own gate is not what
    // keeps the walks at three.
    DriverRig d(10, 8);
    // All ten are held, so whatever starts stays in flight until the test lets it go.
    for (int i = 1; i <= 10; ++i) d.walk.hold.insert(d.url(i));
    d.driver->requestSizes(d.pane, true, false, {d.url(8), d.url(9), d.url(10)});
    ASSERT_TRUE(waitUntil([&] { return d.walk.walked().size() == 3; }, 1000));
    // Gives a fourth walk time to start, in case the limit did not hold.
    settle(30);
    const QList<QByteArray> first = d.walk.walked();
    // Compared as sets, because walks on different threads may start in any order.
    EXPECT_EQ(QSet<QByteArray>(first.begin(), first.end()), (QSet<QByteArray>{d.url(8), d.url(9), d.url(10)}));
    EXPECT_EQ(d.driver->inFlight(), 3);
    // A second request for the same rows asks for nothing new.
    const long long rev = d.pane->itemsRevision();
    d.driver->requestSizes(d.pane, true, false, {d.url(8), d.url(9), d.url(10)});
    settle(20);
    EXPECT_EQ(d.walk.walked().size(), 3);
    d.walk.release(d.url(8));
    // f08 frees one place, and with the visible rows already asked for, the next in line is f01.
    ASSERT_TRUE(waitUntil([&] { return d.walk.walked().size() == 4; }));
    EXPECT_EQ(d.walk.walked().value(3), d.url(1)) << "then the others in list order";
    for (int i = 1; i <= 10; ++i) d.walk.release(d.url(i));
    ASSERT_TRUE(waitUntil([&] { return d.allSized(); }));
    ASSERT_EQ(d.walk.walked().size(), 10);
    EXPECT_LE(d.walk.most, 3);
    EXPECT_EQ(*d.sizeOf(1), 1000 + d.url(1).size());
    // Ten results written one by one would raise the revision by at least ten, so a smaller rise
    // means that some were written together.
    EXPECT_LT(d.pane->itemsRevision() - rev, 10) << "results are written in batches";
}

TEST(FolderSizeDriverTest, LinksSkippedFailuresMarkedAgainWithoutAWalk) {
    DriverRig d(3);
    QList<FileItem> items = d.pane->items();
    items[0].isSymlink = true;  // a link to a folder is never measured
    d.pane->setItems(items);
    d.walk.results.insert(d.url(2), std::nullopt);
    d.driver->requestSizes(d.pane, true, false, {});
    ASSERT_TRUE(waitUntil([&] { return d.sizeOf(2) && d.sizeOf(3); }));
    // -1 marks a folder that was tried without success, as opposed to no value, which means not
    // measured.
    EXPECT_EQ(*d.sizeOf(2), -1);
    EXPECT_FALSE(d.sizeOf(1));
    EXPECT_EQ(d.walk.walked().size(), 2);
    // A re-listing drops the marks; the next request puts -1 back at once.
    QList<FileItem> relisted = d.pane->items();
    // Imitates what a new listing brings: the same folders, but without sizes.
    for (FileItem& i : relisted) i.setFolderSize(std::nullopt);
    d.pane->setItems(relisted);
    d.driver->requestSizes(d.pane, true, false, {});
    // There is no wait before this check: requestSizes itself must put the mark back, without
    // going through a walk.
    EXPECT_EQ(d.sizeOf(2).value_or(0), -1);
    settle(50);
    EXPECT_EQ(d.walk.walked().size(), 2) << "neither folder is asked for again";
}

TEST(FolderSizeDriverTest, ResetsDropResultsOfAFolderLeftAndShowAllOff) {
    DriverRig d(2);
    d.walk.hold.insert(d.url(1));
    d.walk.hold.insert(d.url(2));
    d.driver->requestSizes(d.pane, true, false, {});
    ASSERT_TRUE(waitUntil([&] { return d.walk.walked().size() == 2; }));
    // The pane moves on: the next request resets, the old results are not written.
    const QByteArray other = d.rig.mkdir("other");
    // Kept because the later parts of the test put these items back after the pane has returned.
    QList<FileItem> oldItems = d.pane->items();
    d.pane->setCurrent(other);
    d.pane->setItems({});
    d.driver->requestSizes(d.pane, true, false, {});
    // Released only after the reset, so both walks end as abandoned ones and answer with nothing.
    d.walk.release(d.url(1));
    d.walk.release(d.url(2));
    ASSERT_TRUE(waitUntil([&] { return d.service->jobCount() == 0; }));
    // Results are written in batches, so time is left for a late write to show up after the last
    // job has ended.
    settle(200);
    EXPECT_TRUE(d.driver->requested().isEmpty());
    EXPECT_EQ(d.cache.count(), 0) << "abandoned walks store nothing";

    // showAll off clears every size.
    d.pane->setCurrent(d.dir);
    oldItems[0].setFolderSize(5);
    d.pane->setItems(oldItems);
    // The first flag turns sizes on for all folders, the second allows them on network volumes.
    // With the first one off, the 5 set above is cleared.
    d.driver->requestSizes(d.pane, false, false, {});
    EXPECT_FALSE(d.sizeOf(1));
    // A network folder without permission asks for nothing and keeps what is shown.
    oldItems[0].setFolderSize(5);
    d.pane->setItems(oldItems);
    d.driver->isLocal = [](const QByteArray&) -> std::optional<bool> { return false; };
    d.driver->requestSizes(d.pane, true, false, {});
    EXPECT_TRUE(d.driver->requested().isEmpty());
    // Unlike switching sizes off, a missing permission leaves a size that is already shown.
    EXPECT_EQ(d.sizeOf(1).value_or(0), 5);
    d.driver->requestSizes(d.pane, true, true, {});
    EXPECT_FALSE(d.driver->requested().isEmpty()) << "allowed on network volumes";
}

TEST(FolderSizeDriverTest, ApplyMatchesDatesAndResortsBySize) {
    DriverRig d(2);
    const QList<FileItem> items = d.pane->items();  // f01, f02
    // Sorted by size while no folder has one yet, so the order can become right only when the
    // sizes are applied.
    d.pane->setSort(SortKey::size, true);
    FolderSizeResults r;
    // Each result is keyed by path and carries the modification date it was measured for, which is
    // compared with the date of the item.
    r.insert(pathKey(d.url(1)), {items[0].modified, FolderMeasure{20, 0, 1}});
    r.insert(pathKey(d.url(2)), {items[1].modified, FolderMeasure{10, 0, 1}});
    d.pane->applyFolderSizes(r);
    EXPECT_EQ(*d.sizeOf(1), 20);
    // f02 with 10 bytes moves ahead of f01 with 20.
    EXPECT_EQ(d.pane->items().value(0).url, d.url(2)) << "re-sorted by size";
    const long long rev = d.pane->itemsRevision();
    d.pane->applyFolderSizes(r);
    EXPECT_EQ(d.pane->itemsRevision(), rev) << "nothing changed, nothing assigned";
    FolderSizeResults stale;
    // A date one second later stands for another state of the folder, so the 99 must not replace
    // the 20.
    stale.insert(pathKey(d.url(1)), {items[0].modified + 1s, FolderMeasure{99, 0, 1}});
    d.pane->applyFolderSizes(stale);
    EXPECT_EQ(*d.sizeOf(1), 20) << "a result for another date is not applied";
    EXPECT_NE(sizeRequestKey(d.url(1), items[0].modified), sizeRequestKey(d.url(1), items[0].modified + 1s));
    // The key drops the /private prefix and gives the date in seconds: 1500 ms after the zero date
    // is 1.5.
    EXPECT_EQ(sizeRequestKey("/private/tmp/a", Date{} + 1500ms), QByteArray("/tmp/a|1.5"));
    d.pane->clearFolderSizes();
    EXPECT_FALSE(d.sizeOf(1));
}

TEST(SelectionSummary, TotalsAndTexts) {
    Rig rig;
    const QByteArray dir = rig.mkdir("s");
    QHash<QByteArray, std::int64_t> cached;
    // Stands in for the size cache. The table is captured by reference, so the entry added further
    // down is seen too.
    rig.listing->cachedFolderSize = [&](const QByteArray& key, Date) -> std::optional<std::int64_t> {
        auto it = cached.find(key);
        if (it == cached.end()) return std::nullopt;
        return *it;
    };
    PaneState* pane = rig.singlePane(dir);
    FileItem a = file(dir, "a", 1000), b = file(dir, "b", 2500), small = file(dir, "small", 10);
    FileItem unknown1 = folder(dir, "u1"), unknown2 = folder(dir, "u2"), zero = folder(dir, "zero");
    zero.setFolderSize(0);
    FileItem failed = folder(dir, "failed");
    failed.setFolderSize(-1);
    FileItem link = folder(dir, "link");
    link.isSymlink = true;
    FileItem inCache = folder(dir, "cached");
    cached.insert(pathKey(inCache.url), 700);
    pane->setItems({a, b, small, unknown1, unknown2, zero, failed, link, inCache});

    struct Case {
        QList<QByteArray> selected;
        std::int64_t bytes;
        long long uncounted;
    };
    // A measured size of 0 is a valid size and leaves nothing uncounted, while the -1 of a failed
    // folder is not added to the bytes but counts as uncounted. A link to a folder is neither. The
    // last case adds 700 from the cache to the 1000 of a.
    const Case cases[] = {
        {{a.url, b.url}, 3500, 0},
        {{unknown1.url}, 0, 1},
        {{small.url, unknown1.url, unknown2.url}, 10, 2},
        {{zero.url}, 0, 0},
        {{link.url}, 0, 0},
        {{failed.url}, 0, 1},
        {{inCache.url, a.url}, 1700, 0},
    };
    for (const Case& c : cases) {
        pane->setSelection(QSet<QByteArray>(c.selected.begin(), c.selected.end()));
        const auto t = rig.window->selectionSizeTotals();
        EXPECT_EQ(t.bytes, c.bytes) << c.selected.value(0).toStdString();
        EXPECT_EQ(t.uncountedFolders, c.uncounted) << c.selected.value(0).toStdString();
    }

    EXPECT_EQ(selectionSummaryText(2, 3500, 0), Lq("选中 %lld 项，共 %@", 2LL, formatSize(3500)));
    // With a total of 0 bytes the text gives only the number of items, even if folders are
    // uncounted. The remark about uncounted folders appears only beside a total.
    EXPECT_EQ(selectionSummaryText(1, 0, 1), QStringLiteral("选中 1 项"));
    EXPECT_EQ(selectionSummaryText(4, 0, 3), QStringLiteral("选中 4 项"));
    EXPECT_EQ(selectionSummaryText(1, 5, 0), QStringLiteral("选中 1 项，共 ") + formatSize(5));
    EXPECT_EQ(selectionSummaryText(3, 10, 2),
              Lq("选中 %lld 项，共 %@", 3LL, formatSize(10)) + QStringLiteral("（不含 2 个未计算的文件夹）"));
    EXPECT_EQ(selectionSummaryText(2, 10, 1),
              Lq("选中 %lld 项，共 %@", 2LL, formatSize(10)) + QStringLiteral("（不含 1 个未计算的文件夹）"));
}

TEST(FreeSpaceRefreshTest, OneRefreshAfterTheLastChangeAndOnlyForTheSameFolder) {
    Rig rig;
    const QByteArray dir = rig.mkdir("fs"), other = rig.mkdir("fs2");
    PaneState* pane = rig.singlePane(dir);
    // Atomic because the caption may be computed on another thread.
    std::atomic<int> computed{0};
    QString answer = QStringLiteral("7 GB 可用");
    FreeSpaceRefresh refresh(*rig.window, [&](const QByteArray&) {
        ++computed;
        return answer;
    }, 600);
    settle(150);
    pane->setItems({});  // a re-listing pushes the refresh back
    settle(300);
    // At 450 ms neither the first delay of 600 ms nor the one restarted at 150 ms, which ends at
    // about 750 ms, is over. That the count is 1 afterwards shows that the change moved the
    // refresh and did not add a second.
    EXPECT_EQ(refresh.fired(), 0);
    ASSERT_TRUE(waitUntil([&] { return pane->freeSpace() == answer; }, 2000));
    EXPECT_EQ(refresh.fired(), 1);

    // An empty caption never replaces a shown one.
    answer.clear();
    pane->setItems({});
    ASSERT_TRUE(waitUntil([&] { return refresh.fired() == 2; }, 2000));
    // fired() goes up when a refresh starts, so the empty caption needs a little longer to reach
    // the pane.
    settle(100);
    EXPECT_EQ(pane->freeSpace(), QStringLiteral("7 GB 可用"));

    // A caption made for a folder the pane has left is dropped.
    std::atomic<bool> gate{false};
    QStringList shown;
    QObject::connect(pane, &PaneState::freeSpaceChanged, [&] { shown.append(pane->freeSpace()); });
    // The caption is the path of the folder, so each one tells for which folder it was made.
    FreeSpaceRefresh slow(*rig.window, [&](const QByteArray& f) {
        while (!gate) std::this_thread::sleep_for(2ms);
        return QString::fromUtf8(f);
    }, 50);
    // The computation for the first folder is now held at the gate. The pane changes folder before
    // the gate opens, so that caption arrives too late.
    ASSERT_TRUE(waitUntil([&] { return slow.fired() == 1; }, 2000));
    pane->setCurrent(other);
    gate = true;
    ASSERT_TRUE(waitUntil([&] { return pane->freeSpace() == QString::fromUtf8(other); }, 2000));
    EXPECT_FALSE(shown.contains(QString::fromUtf8(dir))) << "the old folder's caption was stored";
}

TEST(FreeSpaceRefreshTest, TheRealDelayIsOneAndAHalfSeconds) {
    Rig rig;
    PaneState* pane = rig.singlePane(rig.mkdir("real"));
    FreeSpaceRefresh refresh(*rig.window, [](const QByteArray&) { return QStringLiteral("1 KB 可用"); });
    settle(1000);
    pane->setItems({});
    settle(1000);
    // Without the change the refresh would have come at 1.5 s. The change at 1.0 s moves it to 2.5
    // s, so nothing may have fired at 2.0 s.
    EXPECT_EQ(refresh.fired(), 0) << "pushed back by the change at 1.0 s";
    ASSERT_TRUE(waitUntil([&] { return refresh.fired() == 1; }, 1500));
}

TEST(FolderSizeListingHook, TheStandardListingReadsTheSharedCache) {
    const Date when = Date{} + std::chrono::seconds(777);
    // The shared cache lasts for the whole process, so the entry has a path of its own. It is
    // stored below /private/tmp and looked up below /tmp, which works because both give the same
    // key.
    FolderSizeCache::shared().store("/private/tmp/bx-hook-folder", when, FolderMeasure{4242, 8192, 3});
    const auto& lookup = ListingServices::standard()->cachedFolderSize;
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup(pathKey(QByteArray("/tmp/bx-hook-folder")), when), 4242);
    // An entry answers only for the exact date it was stored with; one second later it is a miss.
    EXPECT_FALSE(lookup(pathKey(QByteArray("/tmp/bx-hook-folder")), when + 1s));
}
