// SPDX-License-Identifier: GPL-3.0-or-later
// The window's task host: a copy whose window closes while it runs is still
// recorded, and the next window's Undo reverses it; conflict questions of
// one window wait in turn and each is published the moment the one before
// it is cleared; a rename carries the window's analysis to the new name.
#include <gtest/gtest.h>

#include <filesystem>

#include <QElapsedTimer>

#include "ai/cache/scenariocache.h"
#include "brindlex/loc.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "fileops/tasksheetstate.h"
#include "fileops/undorecorder.h"
#include "windowactions/windowfileactions.h"
#include "windowactions/windowtaskhost.h"
#include "support.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

class WindowHost : public WindowTest {};

TEST_F(WindowHost, ACopyWhoseWindowClosesIsStillUndoable) {
    put("src/big", std::string(64 << 20, 'x'));
    put("src/small", "s");
    show("dst");
    pasteboard.writeFiles({at("src/big"), at("src/small")}, false);
    ClipboardActions{*window, pasteboard, {}}.paste(false);
    ASSERT_TRUE(waitUntil([] { return !FileTaskCenter::shared().tasks().isEmpty(); }));
    window.reset();  // Ctrl+W, or the language switch that rebuilds every window
    ASSERT_TRUE(waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); }, 60000));
    EXPECT_EQ(read("dst/small"), "s");
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, UndoKind::copy);
    EXPECT_EQ(top->pairs.size(), 2u);

    // The next window offers it and undoes it.
    BrowserState next;
    next.undoJournal = journal.get();
    WindowFileActions actions(next, std::make_shared<MemoryPasteboard>());
    EXPECT_EQ(actions.undoableName(), QStringLiteral("粘贴"));
    actions.undo();
    ASSERT_TRUE(waitUntil([&] { return next.status().startsWith(QStringLiteral("已撤销")); }, 20000));
    EXPECT_FALSE(fs::exists(dir / "dst" / "big"));
    EXPECT_FALSE(fs::exists(dir / "dst" / "small"));
    EXPECT_TRUE(fs::exists(dir / "src" / "big"));
}

// An undo entry stores the key of its name and shows it in the language of
// the moment: a paste done in English reads "粘贴" after a switch to
// Chinese; an entry stored with a name already in a language shows as is.
TEST_F(WindowHost, UndoNamesFollowTheLanguageOfTheMoment) {
    Loc::shared().installForRendering("en", Loc::Table{{"粘贴", "Paste"}, {"移动", "Move"}});
    put("src/a", "a");
    show("dst");
    pasteboard.writeFiles({at("src/a")}, false);
    ClipboardActions{*window, pasteboard, {}}.paste(false);
    ASSERT_TRUE(waitUntil([&] { return FileTaskCenter::shared().tasks().isEmpty() && fs::exists(dir / "dst" / "a"); }));
    ASSERT_TRUE(waitUntil([&] { return journal->peekUndoable().has_value(); }));
    EXPECT_EQ(journal->peekUndoable()->name, QStringLiteral("粘贴"));
    WindowFileActions actions(*window, std::make_shared<MemoryPasteboard>());
    EXPECT_EQ(actions.undoableName(), QStringLiteral("Paste"));
    Loc::shared().installForRendering("zh-Hans");
    EXPECT_EQ(actions.undoableName(), QStringLiteral("粘贴"));

    ASSERT_TRUE(journal->record(QStringLiteral("Move"), UndoKind::move, {{at("x"), at("y")}}, std::nullopt,
                                std::nullopt, {}));
    EXPECT_EQ(actions.undoableName(), QStringLiteral("Move"));
}

std::shared_ptr<ConflictRequest> question(const char* name, std::optional<ConflictResolution>* answer = nullptr) {
    FileConflict c;
    c.id = QUuid::createUuid();
    c.source = QByteArray("/src/") + name;
    c.destination = QByteArray("/dst/") + name;
    return std::make_shared<ConflictRequest>(std::vector<FileConflict>{c}, TransferMode::copy,
                                             [answer](std::optional<ConflictResolution> r) {
                                                 if (answer) *answer = std::move(r);
                                             });
}

TEST_F(WindowHost, QuestionsWaitInTurnWithoutPolling) {
    auto host = WindowTaskHost::of(*window);
    EXPECT_EQ(WindowTaskHost::of(*window), host);  // one host per window
    auto first = question("a"), second = question("b");
    host->ask(first);
    host->ask(second);
    EXPECT_EQ(window->conflictRequest(), first);
    EXPECT_EQ(window->taskSheets().waitingCount(), 1u);
    first->presented = true;
    first->choose(ConflictChoice::skip, false);
    window->setConflictRequest(nullptr);
    // Published on the next turn of the event loop, not a polling interval later.
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitUntil([&] { return window->conflictRequest() == second; }));
    EXPECT_LT(t.elapsed(), 100);

    // A window that goes stops the questions it still holds.
    std::optional<ConflictResolution> answer = ConflictResolution{};
    auto third = question("c", &answer);
    host->ask(third);
    window.reset();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(third->waiting());
    EXPECT_FALSE(host->present());
    auto late = question("d", &answer);
    host->ask(late);  // a closed window cannot ask: stopped at once
    EXPECT_FALSE(late->waiting());
}

TEST_F(WindowHost, RenameCarriesTheAnalysisWhenTheFileIsUnchanged) {
    put("a/doc.txt", "doc");
    auto stamp = FileStamp::read((dir / "a" / "doc.txt").string());
    ASSERT_TRUE(stamp);
    ScenarioCache& cache = *window->scenarioStore;
    cache.clock = 5;
    ScenarioAnalysis analysis;
    analysis.text = "text";
    analysis.src = "local";
    cache.entries[(dir / "a" / "doc.txt").string()] = ScenarioCache::Entry{*stamp, {}, analysis, 1, false};
    fs::rename(dir / "a" / "doc.txt", dir / "a" / "new.txt");
    auto host = WindowTaskHost::of(*window);
    ASSERT_TRUE(recordUndo(*host, "重命名", UndoKind::rename, {{at("a/doc.txt"), at("a/new.txt")}}));
    EXPECT_FALSE(cache.entries.count((dir / "a" / "doc.txt").string()));
    ASSERT_TRUE(cache.entries.count((dir / "a" / "new.txt").string()));
    EXPECT_EQ(cache.entries[(dir / "a" / "new.txt").string()].lastUse, 6);
    // Changed afterwards: dropped.
    put("a/new.txt", "changed content");
    ASSERT_TRUE(recordUndo(*host, "重命名", UndoKind::rename, {{at("a/new.txt"), at("a/new.txt")}}));
    EXPECT_TRUE(cache.entries.count((dir / "a" / "new.txt").string()));  // same path: left alone
    fs::rename(dir / "a" / "new.txt", dir / "a" / "n2.txt");
    ASSERT_TRUE(recordUndo(*host, "重命名", UndoKind::rename, {{at("a/new.txt"), at("a/n2.txt")}}));
    EXPECT_TRUE(cache.entries.empty());
}

}  // namespace
