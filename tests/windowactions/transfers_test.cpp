// SPDX-License-Identifier: GPL-3.0-or-later
// Transfers of a window: the summary, a paste from start to finish, which
// tabs are listed again, a journal that cannot be written, and conflicts
// asked in turn or ended by the watchdog.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "fileops/tasksheetstate.h"
#include "windowactions/windowtaskhost.h"
#include "support.h"

using namespace fwtest;

namespace {

// The summary functions are checked on plain values first. The Transfers tests then start real
// copies, through ClipboardActions::paste or by handing a TransferRequest to transfer(), and
// follow them to the status, the files, the selection, the report and the journal. Conflicts come
// up as a ConflictRequest on the window, which the tests answer, stop or leave to the watchdog in
// place of a sheet. One test drives ConflictRequest alone, without a window.
TEST(TransferSummary, Table) {
    const QString done = QStringLiteral("已粘贴 2 项");
    struct Case {
        long long skipped;
        bool cancelled;
        long long failed;
        QString text;
    } cases[] = {
        {2, false, 1, QStringLiteral("已粘贴 2 项，跳过 2 项，失败 1 项")},
        {0, true, 0, QStringLiteral("已取消，已粘贴 2 项")},
        {1, true, 2, QStringLiteral("已取消，已粘贴 2 项，跳过 1 项，失败 2 项")},
        {0, false, 0, done},
    };
    // Parts with a zero count are left out, and a cancel goes in front: {1, true, 2} gives
    // cancelled, done, skipped 1, failed 2, in that order.
    for (const Case& c : cases) EXPECT_EQ(transferSummary(done, c.skipped, c.cancelled, c.failed), c.text);
    FileFailure a{"/a", QStringLiteral("不能放进自己里面"), std::nullopt, false};
    EXPECT_EQ(refusalStatus({a}), QStringLiteral("不能放进自己里面"));
    // The first reason stands for all, followed by the number of others: three failures give 3 - 1
    // = 2.
    EXPECT_EQ(refusalStatus({a, a, a}), QStringLiteral("不能放进自己里面（另有 2 项同样无法处理）"));
    EXPECT_EQ(emptyPlanStatus({}, true), QStringLiteral("已经在这个文件夹里了，不用移动"));
    // With neither failures nor the flag there is nothing to say, and the status is empty.
    EXPECT_TRUE(emptyPlanStatus({}, false).isEmpty());
}

class Transfers : public WindowTest {};

TEST_F(Transfers, PasteOfThreeFilesCopiesSelectsAndRecords) {
    // Each file holds its own relative path, so "src/b" read from dst/b tells which source it came
    // from.
    for (const char* n : {"src/a", "src/b", "src/c"}) put(n, n);
    PaneState* pane = show("dst");
    pasteboard.writeFiles({at("src/a"), at("src/b"), at("src/c")}, false);
    ClipboardActions{*window, pasteboard, {}}.paste(false);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已粘贴 3 项"));
    EXPECT_EQ(read("dst/b"), "src/b");
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{at("dst/a"), at("dst/b"), at("dst/c")}));
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("粘贴"));
    EXPECT_EQ(top->kind, UndoKind::copy);
    EXPECT_EQ(top->pairs.size(), 3u);
}

TEST_F(Transfers, DeferredTabsAreNotListedAgain) {
    put("src/a", "a");
    show("dst");
    std::filesystem::create_directories(dir / "other");
    PaneSlot slot = window->paneSlots()[0];
    PanePtr background = window->makePane(at("other"));
    // Set before the tab joins the slot, so the window never holds it as a tab that is due to
    // load.
    background->deferredLoad = true;
    slot.tabs.append(background);
    window->setPaneSlots({slot});
    // Both counts are taken after the tabs are in place, so that only listings caused by the paste
    // are compared.
    const int before = listings(at("other"));
    const int shownBefore = listings(at("dst"));
    pasteboard.writeFiles({at("src/a")}, false);
    ClipboardActions{*window, pasteboard, {}}.paste(false);
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(waitUntil([&] { return listings(at("dst")) > shownBefore; }));
    // The shown folder has been listed again by now; the pause gives a wrong listing of the other
    // one time to turn up.
    QTest::qWait(50);
    EXPECT_EQ(listings(at("other")), before);
}

TEST_F(Transfers, UnwritableJournalSaysSoAndTheCopyStays) {
    put("src/a", "a");
    // A regular file stands where a folder is needed, so the journal's path cannot be created,
    // whatever the user's rights.
    put("blocker", "a file where the journal's folder would be");
    UndoJournal blocked(dir / "blocker" / "undo-journal.jsonl");
    window->undoJournal = &blocked;
    show("dst");
    pasteboard.writeFiles({at("src/a")}, false);
    ClipboardActions{*window, pasteboard, {}}.paste(false);
    ASSERT_TRUE(waitForTasks());
    // The warning takes the place of the usual count of pasted items.
    EXPECT_EQ(window->status(), QStringLiteral("已完成，但撤销记录未能保存"));
    EXPECT_EQ(read("dst/a"), "a");
}

TEST_F(Transfers, NoSheetWithinTheWatchdogChangesNothing) {
    // In milliseconds. Nothing in this test marks the request as presented, so the watchdog is
    // what ends it.
    window->taskSheets().watchdogDelay = 300;
    put("src/x", "new");
    put("dst/x", "old");
    show("dst");
    pasteboard.writeFiles({at("src/x")}, false);
    ClipboardActions{*window, pasteboard, {}}.paste(false);
    ASSERT_TRUE(waitUntil([&] { return window->conflictRequest() != nullptr; }));
    // The request appears first and the status only when the watchdog gives up, hence two waits in
    // this order.
    ASSERT_TRUE(waitUntil([&] { return !window->status().isEmpty(); }));
    EXPECT_EQ(window->status(), QStringLiteral("冲突窗口没能弹出来，已停止，没有改动任何文件"));
    EXPECT_EQ(window->conflictRequest(), nullptr);
    EXPECT_EQ(read("dst/x"), "old");
    EXPECT_EQ(read("src/x"), "new");
    EXPECT_TRUE(FileTaskCenter::shared().tasks().isEmpty());
}

TEST_F(Transfers, TwoTransfersAskInTurn) {
    put("src1/x", "1");
    put("src2/x", "2");
    put("dst/x", "old");
    show("dst");
    auto ask = [&](const char* src) {
        TransferRequest r;
        // The entry names its full target, so both calls aim at the same dst/x and each meets a
        // conflict.
        r.entries = {TransferEntry{at(src), at("dst/x"), false}};
        r.destination = at("dst");
        r.undoName = r.reportLabel = QStringLiteral("粘贴");
        r.doneMessage = [](long long n) { return QStringLiteral("done %1").arg(n); };
        transfer(*window, r);
    };
    // Both transfers are started before the event loop runs again, so they compete for the
    // window's one conflict request.
    ask("src1/x");
    ask("src2/x");
    ASSERT_TRUE(waitUntil([&] { return window->conflictRequest() != nullptr; }));
    auto first = window->conflictRequest();
    // Plays the part of a sheet that did open, so the watchdog leaves the request alone.
    first->presented = true;
    QTest::qWait(400);
    EXPECT_EQ(window->conflictRequest(), first);  // the second waits its turn
    // True means that the request is finished: it held one conflict and this answers it.
    EXPECT_TRUE(first->choose(ConflictChoice::skip, false));
    window->setConflictRequest(nullptr);  // as the sheet does
    ASSERT_TRUE(waitUntil([&] { return window->conflictRequest() != nullptr; }, 1000));
    auto second = window->conflictRequest();
    EXPECT_NE(second, first);
    // The skip given to the first request must not carry over to the second.
    EXPECT_TRUE(second->resolution().decisions.empty());
    second->presented = true;
    second->stop();
    window->setConflictRequest(nullptr);
    // Read without a wait, so the status has to be set by the time stop() returns.
    EXPECT_EQ(window->status(), QStringLiteral("已停止，没有改动任何文件"));
    ASSERT_TRUE(waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); }));
    EXPECT_EQ(read("dst/x"), "old");
}

TEST(ConflictRequest, MergeIsNarrowedAndApplyToAllCoversTheRest) {
    auto conflict = [](const char* src, bool sd, bool dd, bool pkg = false) {
        FileConflict c;
        c.source = src;
        c.sourceIsDir = sd;
        c.destinationIsDir = dd;
        c.sourceIsPackage = pkg;
        return c;
    };
    // Merging suits only /1 and /3, folder onto folder. /2 is file onto file, /4 a folder onto a
    // file, and /5 a package, which is not merged although both sides are folders.
    std::vector<FileConflict> five{conflict("/1", true, true), conflict("/2", false, false), conflict("/3", true, true),
                                   conflict("/4", true, false), conflict("/5", true, true, true)};
    std::optional<ConflictResolution> got;
    ConflictRequest r(five, TransferMode::copy, [&](std::optional<ConflictResolution> res) { got = res; });
    QSignalSpy index(&r, &ConflictRequest::indexChanged);
    // False means that conflicts remain. The two calls answer /1 and /2 and move the index to /3;
    // the third call answers /3 and, with apply to all, /4 and /5 as well.
    EXPECT_FALSE(r.choose(ConflictChoice::merge, false));
    EXPECT_FALSE(r.choose(ConflictChoice::merge, false));
    EXPECT_EQ(index.count(), 2);
    EXPECT_TRUE(r.choose(ConflictChoice::merge, true));
    ASSERT_TRUE(got);
    // The choice is kept here as it was made, while the decisions below hold what each item gets:
    // merge where it fits, keepBoth elsewhere.
    EXPECT_EQ(got->applyAll, ConflictChoice::merge);
    std::map<QByteArray, ConflictChoice> expected{{"/1", ConflictChoice::merge}, {"/2", ConflictChoice::keepBoth},
                                                  {"/3", ConflictChoice::merge}, {"/4", ConflictChoice::keepBoth},
                                                  {"/5", ConflictChoice::keepBoth}};
    EXPECT_EQ(got->decisions, expected);
    // Emptied so that a second call of the callback would show.
    got.reset();
    r.stop();  // after the finish: no second resume
    EXPECT_FALSE(got);

    ConflictRequest third(five, TransferMode::move, [&](std::optional<ConflictResolution> res) { got = res; });
    // Answers given one by one outlast a later apply to all: /1 stays replace, /2 stays skip, and
    // keepBoth covers /3 to /5.
    third.choose(ConflictChoice::replace, false);
    third.choose(ConflictChoice::skip, false);
    EXPECT_TRUE(third.choose(ConflictChoice::keepBoth, true));
    EXPECT_EQ(got->decisions.at("/1"), ConflictChoice::replace);
    EXPECT_EQ(got->decisions.at("/2"), ConflictChoice::skip);
    for (const char* s : {"/3", "/4", "/5"}) EXPECT_EQ(got->decisions.at(s), ConflictChoice::keepBoth);
}

}  // namespace

namespace {

TEST_F(Transfers, FailuresAreReportedAndRetriedIntoTheirOwnFolders) {
    show("d1");
    std::filesystem::create_directories(dir / "d2");
    std::filesystem::create_directories(dir / "src");
    TransferRequest r;
    // The second entry goes to d2 although the request's destination is d1; the retry has to keep
    // that.
    r.entries = {TransferEntry{at("src/one"), at("d1/one"), false}, TransferEntry{at("src/two"), at("d2/two"), false}};
    r.destination = at("d1");
    r.undoName = r.reportLabel = QStringLiteral("粘贴");
    r.doneMessage = [](long long n) { return QStringLiteral("已粘贴 %1 项").arg(n); };
    transfer(*window, r);  // neither source exists yet
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已粘贴 0 项，失败 2 项"));
    auto report = window->taskReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, QStringLiteral("粘贴：成功 0 项，失败 2 项"));
    ASSERT_TRUE(report->retry);
    put("src/one", "1");
    put("src/two", "2");
    window->setStatus({});
    report->retry();
    // Waits for the files themselves, as they are what the retry has to produce.
    ASSERT_TRUE(waitUntil([&] {
        return std::filesystem::exists(dir / "d1" / "one") && std::filesystem::exists(dir / "d2" / "two");
    }));
    // A retry that rebuilt its targets from the request's destination would put two here.
    EXPECT_FALSE(std::filesystem::exists(dir / "d1" / "two"));
}

}  // namespace
