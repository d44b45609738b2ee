// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Trash actions: the selection after a removal, moving to the
// Trash with its summary, report and selection, putting back what we and
// `gio trash` trashed, and emptying the trash after the question.
#include <cstdlib>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include <QProcess>
#include "platform/defaults.h"
#include <QTest>
#include <QUrl>

#include "common/habits.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "platform/trash.h"
#include "fileops/tasksheetstate.h"
#include "windowactions/trashactions.h"
#include "support.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// selectionAfterRemoval is checked as a table. TrashTest then moves real files to the home trash
// and acts on them there through TrashActions, whose questions and alerts are replaced by lambdas
// that record what they were asked. EmptyTrash adds the emptying, limited to that one trash. A
// test usually shows a folder, trashes items with trashOurselves, clears the status, runs the
// action and waits before it compares files, .trashinfo files, status, report and journal.
TEST(SelectionAfterRemoval, Table) {
    const QList<QByteArray> order{"a", "b", "c", "d", "e"};
    using H = SelectAfterDelete;
    struct Case {
        QSet<QByteArray> removed;
        H habit;
        std::optional<QByteArray> want;
    } cases[] = {
        {{"b", "c"}, H::next, "d"},
        {{"b", "c"}, H::previous, "a"},
        {{"d", "e"}, H::next, "c"},
        {{"a"}, H::previous, "b"},
        {{"a", "b", "c", "d", "e"}, H::next, std::nullopt},
        {{"a", "b", "c", "d", "e"}, H::previous, std::nullopt},
        {{"b"}, H::none, std::nullopt},
        {{"x", "y"}, H::next, std::nullopt},  // nothing removed is displayed
        {{"b", "d"}, H::next, "e"},           // after the last removed one
        {{"b", "d"}, H::previous, "a"},       // before the first removed one
        {{"a", "c"}, H::previous, "b"},
    };
    // When the preferred side has nothing left, the other side is used: removing d and e with next
    // gives c, and removing a with previous gives b. Items between removed ones are passed over,
    // so b and d with next gives e, not c.
    for (const Case& c : cases) EXPECT_EQ(selectionAfterRemoval(c.removed, order, c.habit), c.want);
    // With nothing displayed there is nothing to select.
    EXPECT_EQ(selectionAfterRemoval({"a"}, {}, H::next), std::nullopt);
}

class TrashTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        trash = platform::homeTrash();
        // homeTrash() does not depend on the test's own folder, so items left by an earlier test
        // would still be in it and upset the counts and names.
        fs::remove_all(trash.root);
        // The habit is a stored setting. It is removed before and after each test, so that one
        // test's choice does not reach another.
        platform::Defaults::standard().remove(HabitKey::selectAfterDelete);
    }
    void TearDown() override {
        platform::Defaults::standard().remove(HabitKey::selectAfterDelete);
        WindowTest::TearDown();
    }
    // Our own move to the Trash; the items' places inside it.
    std::vector<QByteArray> trashOurselves(const std::vector<std::string>& rels) {
        std::vector<QByteArray> items;
        for (const auto& r : rels) items.push_back(at(r));
        // waitForTasks accepts whatever status is not empty, so an old one would hide that this
        // move said nothing.
        window->setStatus({});
        moveToTrash(*window, items);
        EXPECT_TRUE(waitForTasks());
        std::vector<QByteArray> out;
        // The place is worked out from the file name, not asked for. It holds only while that name
        // is free in the trash and no two items share it; a second "a" would be stored under
        // another name.
        for (const auto& r : rels) out.push_back(QByteArray::fromStdString((trash.files() / fs::path(r).filename()).string()));
        return out;
    }
    fs::path infoOf(const QByteArray& trashed) const {
        // The suffix is added to the full name: a.txt has a.txt.trashinfo, not a.trashinfo.
        return trash.info() / (fs::path(trashed.toStdString()).filename().string() + ".trashinfo");
    }
    platform::TrashFolder trash;
};

TEST_F(TrashTest, MoveToTrashSelectsTheNextItemAndRecordsUndo) {
    for (const char* n : {"f/a", "f/b", "f/c", "f/d"}) put(n, n);
    PaneState* pane = show("f");
    // The next selection is picked from the displayed items, so all four have to be listed before
    // the move.
    ASSERT_EQ(pane->displayedItems().size(), 4);
    select(pane, {"f/b", "f/c"});
    trashOurselves({"f/b", "f/c"});
    EXPECT_EQ(window->status(), QStringLiteral("已移到废纸篓 2 项"));
    EXPECT_FALSE(fs::exists(dir / "f/b"));
    EXPECT_TRUE(fs::exists(trash.files() / "b"));
    // With b and c gone from a, b, c, d, the first item after them is d.
    EXPECT_EQ(pane->selection(), QSet<QByteArray>{at("f/d")});
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("移到废纸篓"));
    EXPECT_EQ(top->kind, UndoKind::trash);
}

TEST_F(TrashTest, TheHabitChoosesTheItemSelectedAfterwards) {
    for (const char* n : {"f/a", "f/b", "f/c"}) put(n, n);
    // Stored before the move, which looks the habit up.
    platform::Defaults::standard().setText(HabitKey::selectAfterDelete, "previous");
    PaneState* pane = show("f");
    trashOurselves({"f/b"});
    EXPECT_EQ(pane->selection(), QSet<QByteArray>{at("f/a")});  // "next" would give f/c
}

TEST_F(TrashTest, AGoneItemIsReportedWithRetryAndTheOthersGo) {
    put("f/a", "a");
    put("f/b", "b");
    PaneState* pane = show("f");
    // The pane still displays b, so the action is given a path that no longer exists.
    fs::remove(dir / "f/b");  // gone after it was listed
    select(pane, {"f/a"});
    trashOurselves({"f/a", "f/b"});
    EXPECT_EQ(window->status(), QStringLiteral("已移到废纸篓 1 项，失败 1 项"));
    auto report = window->taskReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, QStringLiteral("移到废纸篓：成功 1 项，失败 1 项"));
    ASSERT_EQ(report->failures.size(), 1u);
    EXPECT_EQ(report->failures[0].url, at("f/b"));
    ASSERT_TRUE(report->retry);
    // The retry needs the file to be there again. Its status then counts one item, as only the
    // failed one is tried again.
    put("f/b", "back again");
    window->setStatus({});
    report->retry();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已移到废纸篓 1 项"));
    EXPECT_FALSE(fs::exists(dir / "f/b"));
}

// What is in the Trash already is deleted for good after the question,
// never trashed a second time ("doc 2.txt" with the Trash as its origin).
TEST_F(TrashTest, MoveToTrashInsideTheTrashDeletesAfterTheQuestion) {
    put("f/doc.txt", "a");
    show("f");
    const QByteArray trashed = trashOurselves({"f/doc.txt"}).front();
    // An item whose .trashinfo is gone (put there by hand).
    put("orphan.txt", "o");
    // A rename does not cross file systems, so the test folder and the trash have to be on the
    // same one.
    fs::rename(dir / "orphan.txt", trash.files() / "orphan.txt");
    const QByteArray orphan = QByteArray::fromStdString((trash.files() / "orphan.txt").string());
    // Names from files/ and info/ go into one set, so a lost or added .trashinfo shows as clearly
    // as a lost file.
    auto namesInTrash = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(trash.files())) names.insert(e.path().filename().string());
        for (const auto& e : fs::directory_iterator(trash.info())) names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> before = namesInTrash();
    // Declining comes first, because agreeing deletes the items that both rounds need.
    for (bool agree : {false, true}) {
        TrashActions actions(*window);
        long long asked = 0;
        actions.confirmDeleteImmediately = [&](long long n) {
            asked = n;
            return agree;
        };
        window->setStatus({});
        actions.moveToTrash({trashed, orphan});
        // A declined question may leave the status empty, and waitForTasks would then run into its
        // timeout.
        ASSERT_TRUE(agree ? waitForTasks() : waitForIdle());
        // Both items are asked about in one question, the one without a .trashinfo too.
        EXPECT_EQ(asked, 2);
        if (!agree) {
            EXPECT_EQ(namesInTrash(), before);
            continue;
        }
        EXPECT_EQ(window->status(), QStringLiteral("已删除 2 项"));
        EXPECT_TRUE(namesInTrash().empty());
    }
    // Without the question nothing in the Trash moves.
    put("f/b.txt", "b");
    const QByteArray again = trashOurselves({"f/b.txt"}).front();
    // The free function has no callback to ask with, so it has to leave the item alone.
    moveToTrash(*window, {again});
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(fs::exists(again.toStdString()));
    // This is the name a second trashing would give, as b.txt is taken by the item itself.
    EXPECT_FALSE(fs::exists(trash.files() / "b 2.txt"));
    // The platform call refuses on its own as well, so the rule does not rest on the window's
    // check alone.
    EXPECT_EQ(platform::trashItem(again.toStdString()).err, EINVAL);
}

TEST_F(TrashTest, PutBackAfterOurTrashRestoresAndDropsTheInfo) {
    put("f/a.txt", "a");
    show("f");
    QByteArray trashed = trashOurselves({"f/a.txt"}).front();
    // Makes sure that the file existed, or its absence at the end would prove nothing.
    ASSERT_TRUE(fs::exists(infoOf(trashed)));
    // The recorded origin wins over the .trashinfo.
    window->setStatus({});
    TrashActions actions(*window);
    bool alerted = false;
    // Notes the call and returns true in one expression.
    actions.alertUnknownOrigins = [&](const std::vector<QByteArray>&) { return alerted = true; };
    actions.putBack({trashed});
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已放回原处 1 项"));
    EXPECT_EQ(read("f/a.txt"), "a");
    EXPECT_FALSE(fs::exists(trashed.toStdString()));
    // The .trashinfo has to go with its item, or it would describe something no longer in the
    // trash.
    EXPECT_FALSE(fs::exists(infoOf(trashed)));
    EXPECT_FALSE(alerted);
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("放回原处"));
}

// gio trash --list asks the trash backend of gvfs, which needs a session bus.
QString gioTrashList() {
    QProcess p;
    // dbus-run-session starts a bus for this one command and ends it afterwards; what follows "--"
    // is the command to run.
    p.start(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), QStringLiteral("gio"), QStringLiteral("trash"),
                                                 QStringLiteral("--list")});
    // After 20 seconds the process is killed, and the second wait collects it. The caller then
    // gets whatever was printed, perhaps nothing.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(TrashTest, PutBackAfterGioTrashUsesItsTrashInfo) {
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v gio && command -v dbus-run-session")}) != 0)
        GTEST_SKIP() << "gio or dbus-run-session missing";
    // The space and the Chinese characters are percent-encoded in the .trashinfo, so putting the
    // file back depends on decoding its path.
    put("g/其他 程序.txt", "theirs");
    show("g");
    // Trashed by another program, so the journal has no record and the origin can come only from
    // the .trashinfo.
    ASSERT_EQ(QProcess::execute(QStringLiteral("gio"), {QStringLiteral("trash"), QString::fromStdString((dir / "g/其他 程序.txt").string())}), 0);
    const QByteArray trashed = QByteArray::fromStdString((trash.files() / "其他 程序.txt").string());
    ASSERT_TRUE(fs::exists(trashed.toStdString()));
    // gio lists trash:///NAME, percent-encoded.
    const QString listed = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("其他 程序.txt")));
    // Checked before as well as after, so that the missing entry at the end cannot come from a
    // listing that failed.
    EXPECT_TRUE(gioTrashList().contains(listed));
    window->setStatus({});
    TrashActions actions(*window);
    actions.putBack({trashed});
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已放回原处 1 项"));
    EXPECT_EQ(read("g/其他 程序.txt"), "theirs");
    EXPECT_FALSE(fs::exists(infoOf(trashed)));
    EXPECT_FALSE(gioTrashList().contains(listed));
}

TEST_F(TrashTest, AnOccupiedOriginBecomesAConflict) {
    // No sheet opens in this test, so the watchdog ends the conflict after 300 ms and sets the
    // status that is waited for.
    window->taskSheets().watchdogDelay = 300;
    put("f/x", "old");
    show("f");
    QByteArray trashed = trashOurselves({"f/x"}).front();
    // Written after the old file was trashed, so the origin is occupied by a different file.
    put("f/x", "new one in its place");
    window->setStatus({});
    TrashActions(*window).putBack({trashed});
    ASSERT_TRUE(waitUntil([&] { return window->conflictRequest() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !window->status().isEmpty(); }));
    EXPECT_EQ(read("f/x"), "new one in its place");
    EXPECT_TRUE(fs::exists(trashed.toStdString()));
    // The .trashinfo stays along with the item, so its origin is still on record for another
    // attempt.
    EXPECT_TRUE(fs::exists(infoOf(trashed)));
}

TEST_F(TrashTest, WhatCannotGoBackIsReportedOrAlerted) {
    put("gone/f", "f");
    put("h/kept", "k");
    show("h");
    QByteArray orphaned = trashOurselves({"gone/f"}).front();
    // The origin of f is known, but its folder is gone; that is a failure to report, not an
    // unknown origin.
    fs::remove_all(dir / "gone");
    // An item in files/ with neither a journal record nor a .trashinfo.
    std::ofstream(trash.files() / "stray") << "s";
    window->setStatus({});
    TrashActions actions(*window);
    std::vector<QByteArray> alerted;
    QList<QByteArray> revealed;
    actions.alertUnknownOrigins = [&](const std::vector<QByteArray>& items) {
        alerted = items;
        // Returning true asks for the items to be shown, which is why reveal receives the same
        // stray below.
        return true;
    };
    actions.reveal = [&](const QList<QByteArray>& items) { revealed = items; };
    const QByteArray stray = QByteArray::fromStdString((trash.files() / "stray").string());
    // Four items, four outcomes: orphaned fails, stray raises the alert, h/kept lies outside a
    // trash, and files/ is the trash folder itself. The last two are passed over, so the report
    // counts one failure and not three.
    actions.putBack({orphaned, stray, at("h/kept"), QByteArray::fromStdString(trash.files().string())});
    // Compared straight after the call, so the alert and the report have to be made before putBack
    // returns.
    EXPECT_EQ(alerted, std::vector<QByteArray>{stray});
    EXPECT_EQ(revealed, QList<QByteArray>{stray});
    auto report = window->taskReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, QStringLiteral("放回原处：成功 0 项，失败 1 项"));
    ASSERT_EQ(report->failures.size(), 1u);
    EXPECT_EQ(report->failures[0].reason, QStringLiteral("原来所在的文件夹「gone」已不在"));
    // Unlike a failed move to the trash, this report offers no retry.
    EXPECT_FALSE(report->retry);
    EXPECT_TRUE(fs::exists(orphaned.toStdString()));
    EXPECT_TRUE(fs::exists(dir / "h/kept"));
}

TEST_F(TrashTest, OnlyItemsInsideATrashArePutBack) {
    put("h/kept", "k");
    show("h");
    // SetUp removed the whole trash, so files/ has to be made for the path to name a real folder.
    std::filesystem::create_directories(trash.files());
    TrashActions actions(*window);
    bool alerted = false;
    actions.alertUnknownOrigins = [&](const std::vector<QByteArray>&) { return alerted = true; };
    actions.putBack({at("h/kept"), QByteArray::fromStdString(trash.files().string()),
                     QByteArray::fromStdString(trash.root.string())});
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
    // wrongly started task time to show.
    QTest::qWait(50);
    EXPECT_FALSE(alerted);
    EXPECT_TRUE(window->status().isEmpty());
    EXPECT_FALSE(window->taskReport());
    EXPECT_TRUE(FileTaskCenter::shared().tasks().isEmpty());
}

// Emptying deletes for good, so the list of trashes is replaced before a test can start it.
class EmptyTrash : public TrashTest {
protected:
    // Empties only this test's home trash, never a volume's.
    TrashActions actions() {
        TrashActions a(*window);
        a.trashes = [] { return std::vector<platform::TrashFolder>{platform::homeTrash()}; };
        return a;
    }
    bool waitForStatus(const QString& text) {
        // Compares the whole text, so the status left by trashOurselves does not end the wait.
        return waitUntil([&] { return window->status() == text; });
    }
};

TEST_F(EmptyTrash, DecliningKeepsEverything) {
    put("f/a", "a");
    show("f");
    trashOurselves({"f/a"});
    TrashActions a = actions();
    // -1 tells a question never asked from one asked about 0 items.
    long long asked = -1;
    a.confirmEmpty = [&](long long n) {
        asked = n;
        return false;
    };
    a.emptyTrash();
    ASSERT_TRUE(waitForStatus(QStringLiteral("已取消清空废纸篓")));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::exists(trash.files() / "a"));
}

TEST_F(EmptyTrash, EmptiesButSparesTheTargetOfAPlantedLink) {
    put("f/a", "a");
    put("f/tree/deep/x", "x");
    put("precious/keep.txt", "keep");
    show("f");
    trashOurselves({"f/a", "f/tree"});
    // The link is placed straight into files/ without a .trashinfo. Its target lies outside the
    // trash and must outlast the emptying.
    fs::create_directory_symlink(dir / "precious", trash.files() / "link");
    TrashActions a = actions();
    long long asked = -1;
    a.confirmEmpty = [&](long long n) {
        asked = n;
        return true;
    };
    a.emptyTrash();
    ASSERT_TRUE(waitForStatus(QStringLiteral("已清空废纸篓")));
    // Only top-level entries count: a, tree and link make 3, and the file deep inside tree adds
    // nothing.
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(fs::is_empty(trash.files()));
    EXPECT_TRUE(fs::is_empty(trash.info()));
    EXPECT_EQ(read("precious/keep.txt"), "keep");
    // The confirmation still answers true, yet with nothing left the outcome is the message that
    // the trash is empty.
    a.emptyTrash();
    EXPECT_TRUE(waitForStatus(QStringLiteral("废纸篓是空的")));
}

TEST_F(EmptyTrash, AFailureNamesTheErrorNumber) {
    put("f/a/locked", "l");
    show("f");
    trashOurselves({"f/a"});
    const fs::path locked = trash.files() / "a" / "locked";
    // Setting the immutable flag needs special rights and a file system that supports it, so the
    // test is skipped where chattr fails.
    if (std::system(("chattr +i '" + locked.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "immutable files cannot be made here";
    TrashActions a = actions();
    a.confirmEmpty = [](long long) { return true; };
    a.emptyTrash();
    // The result is kept instead of asserted here, because the flag has to come off first. A file
    // left immutable would make the remove_all in the next SetUp fail.
    const bool failed = waitForStatus(QStringLiteral("清空废纸篓失败（错误码 1）"));
    std::system(("chattr -i '" + locked.string() + "'").c_str());
    // The actual status is printed, since a false result alone does not tell which message came
    // instead.
    EXPECT_TRUE(failed) << window->status().toStdString();
    EXPECT_TRUE(fs::exists(locked));
}

}  // namespace
