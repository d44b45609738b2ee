// SPDX-License-Identifier: GPL-3.0-or-later
// Naming the demo's files through the window's analysis cache, one after
// another and at most twelve, and renaming the ticked ones as one task with
// one undo entry; nothing starts with nothing ticked, and a name taken on
// disk before apply is never overwritten.
#include <gtest/gtest.h>

#include <atomic>

#include <QTest>

#include "aiactions/sampledemo.h"
#include "ai/cache/scenariocache.h"
#include "browserstate/panestate.h"
#include "fileops/filetaskcenter.h"
#include "support.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// The window's cache gets a scripted analysis that names a file from its path alone. prepare()
// turns the callback of prepareSampleDemo into a returned list, whose ticks a test can change
// before it passes the items to applyDemoRenames. The later tests then check the disk, the status
// and the undo journal.
class SampleDemoNaming : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ScenarioCache::Options o;
        o.compute = [this](const std::string& path, const std::string&, bool, std::stop_token) {
            running.fetch_add(1);
            // The counter goes up on entry and down before the return, so a value above one means
            // that two analyses were inside at the same time.
            overlapped = overlapped || running.load() > 1;
            ++analysed;
            ScenarioAnalysis a;
            a.text = "x";
            a.src = "text";
            const std::string name = fs::path(path).filename().string();
            // A search from position 0 that must match there is a test for the prefix. Files
            // starting with "plain" keep the default match and so offer no name.
            if (name.rfind("plain", 0) != 0) {
                a.match.kind = ScenarioKind::invoice;
                a.match.renameReady = true;
                a.match.recognized = "发票：" + name;
                // "same.txt" is named what it is called already.
                a.match.base = name == "same.txt" ? "same" : "发票_" + fs::path(path).stem().string();
            }
            running.fetch_sub(1);
            return std::optional(a);
        };
        window->scenarioStore = std::make_shared<ScenarioCache>(o);
    }

    QList<DemoItem> prepare(const QList<QByteArray>& urls) {
        // The optional tells a callback that has not come yet from one that brought an empty list,
        // which is the proper answer for no files. If the wait runs out, the test is marked failed
        // and gets an empty list.
        std::optional<QList<DemoItem>> out;
        prepareSampleDemo(*window, urls, [&](QList<DemoItem> items) { out = std::move(items); });
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 10000));
        return out.value_or(QList<DemoItem>{});
    }

    std::atomic<int> running{0};
    std::atomic<int> analysed{0};
    bool overlapped = false;
};

TEST_F(SampleDemoNaming, FifteenFilesReadTwelveInOrderOneAtATime) {
    QList<QByteArray> urls;
    // The names run from f100.txt to f114.txt; the first twelve end at f111.txt, so the last three
    // must be left out.
    for (int i = 0; i < 15; ++i) {
        const std::string rel = "w/f" + std::to_string(100 + i) + ".txt";
        put(rel, "t");
        urls << at(rel);
    }
    const QList<DemoItem> items = prepare(urls);
    EXPECT_EQ(analysed.load(), 12);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(items.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(items[i].url, urls[i]);
        EXPECT_EQ(items[i].oldName, QStringLiteral("f%1.txt").arg(100 + i));
        // The analysis gives only the base, 发票_f100 for the first file; .txt is added from the old
        // name.
        EXPECT_EQ(items[i].newName, QStringLiteral("发票_f%1.txt").arg(100 + i)) << "the extension is kept";
        EXPECT_TRUE(items[i].accept);
        EXPECT_FALSE(items[i].id.isNull());
    }
    EXPECT_NE(items[0].id, items[1].id);
    EXPECT_EQ(items[0].recognized, QStringLiteral("发票：f100.txt"));
}

TEST_F(SampleDemoNaming, FilesThatGiveNoOtherNameGiveNoItem) {
    put("w/plain.txt", "p");
    put("w/same.txt", "s");
    put("w/a.pdf", "a");
    // missing.txt is not on disk, yet it gets a name because the scripted analysis does not open
    // the file. Four files go in and two items come out, still in the order given.
    const QList<DemoItem> items = prepare({at("w/plain.txt"), at("w/same.txt"), at("w/missing.txt"), at("w/a.pdf")});
    ASSERT_EQ(items.size(), 2) << "the missing file's analysis is named too; the plain and same ones are not";
    EXPECT_EQ(items[0].newName, QStringLiteral("发票_missing.txt"));
    EXPECT_EQ(items[1].newName, QStringLiteral("发票_a.pdf"));
    EXPECT_TRUE(prepare({}).isEmpty());
}

TEST_F(SampleDemoNaming, ApplyRenamesTheTickedAsOneUndoEntry) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    put("w/c.txt", "c");
    show("w");
    QList<DemoItem> items = prepare({at("w/a.txt"), at("w/b.txt"), at("w/c.txt")});
    ASSERT_EQ(items.size(), 3);
    items[1].accept = false;
    window->setStatus({});
    applyDemoRenames(*window, items);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(read("w/发票_a.txt"), "a");
    EXPECT_EQ(read("w/b.txt"), "b");
    EXPECT_EQ(read("w/发票_c.txt"), "c");
    EXPECT_EQ(window->status(), QStringLiteral("已重命名 2 个（可撤销）"));
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, UndoKind::rename);
    EXPECT_EQ(top->name, QStringLiteral("改名（2 个）"));
    EXPECT_EQ(top->pairs.size(), 2u);
}

TEST_F(SampleDemoNaming, NothingTickedStartsNoTask) {
    put("w/a.txt", "a");
    show("w");
    QList<DemoItem> items = prepare({at("w/a.txt")});
    ASSERT_EQ(items.size(), 1);
    items[0].accept = false;
    window->setStatus(QStringLiteral("before"));
    applyDemoRenames(*window, items);
    // Checked right after the call, when a task started by mistake would still be listed; the wait
    // that follows catches one that starts late.
    EXPECT_TRUE(FileTaskCenter::shared().tasks().isEmpty());
    QTest::qWait(50);
    EXPECT_EQ(window->status(), QStringLiteral("before"));
    EXPECT_EQ(read("w/a.txt"), "a");
    EXPECT_FALSE(journal->peekUndoable());
}

TEST_F(SampleDemoNaming, ANameTakenBeforeApplyIsNeverOverwritten) {
    put("w/a.txt", "a");
    show("w");
    const QList<DemoItem> items = prepare({at("w/a.txt")});
    ASSERT_EQ(items.size(), 1);
    // The file appears after the items were prepared, so their new name was still free when it was
    // chosen.
    put("w/发票_a.txt", "somebody else's");
    applyDemoRenames(*window, items);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(read("w/发票_a.txt"), "somebody else's");
    EXPECT_FALSE(fs::exists(dir / "w/a.txt"));
    // The test does not fix which free name is taken. It counts the files in w whose content is
    // "a": zero would mean the file was lost, two that it was copied instead of moved.
    int copies = 0;
    for (const auto& e : fs::directory_iterator(dir / "w"))
        copies += read("w/" + e.path().filename().string()) == "a";
    EXPECT_EQ(copies, 1) << "the file took a free name beside the taken one";
}

}  // namespace
