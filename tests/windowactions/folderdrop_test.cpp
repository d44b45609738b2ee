// SPDX-License-Identifier: GPL-3.0-or-later
// Drops onto folders: the copy-or-move decision, the keys, the grouping
// into a move task and a copy task, the refusals, drops that do nothing,
// drops into a Trash, and a whole drop on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QTest>

#include "support.h"
#include "windowactions/folderdrop.h"

using namespace fwtest;

namespace {

// Devices by path prefix: /vol/a... is device 1, /vol/b... device 2,
// /home/u... device 1; anything under /gone cannot be read.
std::optional<std::uint64_t> fakeDevice(const QByteArray& path, bool) {
    // Prefixes stand in for mounted volumes, so no test here depends on the machine's real disks.
    // The order is simple: /gone gives no device, /vol/b gives 2, and whatever is left, /home/u
    // included, falls through to 1. The second argument is ignored.
    if (path.startsWith("/gone")) return std::nullopt;
    if (path.startsWith("/vol/b")) return 2;
    return 1;
}

// What the fakes write down and read back. The services built by fakes() hold a reference to it,
// so it has to be declared before the FolderDrop and outlive it.
struct Rec {
    std::vector<TransferRequest> started;
    std::vector<std::vector<QByteArray>> trashed;
    DropDefault habit = DropDefault::automatic;
};

// Builds services that record instead of act: a started transfer or a trashing lands in `rec` and
// no file is touched. `habit` is read from `rec` at each call, not copied here, so a test can
// change it after the FolderDrop exists.
DropServices fakes(Rec& rec) {
    DropServices s;
    s.home = "/home/u";
    s.device = fakeDevice;
    s.habit = [&rec] { return rec.habit; };
    s.startTransfer = [&rec](BrowserState&, TransferRequest r) { rec.started.push_back(std::move(r)); };
    s.trash = [&rec](BrowserState&, const std::vector<QByteArray>& items) { rec.trashed.push_back(items); };
    // Matches the files/ folder itself and whatever lies under it, but not the Trash folder one
    // level up. The last step of the Trash test rests on that difference.
    s.insideTrash = [](const QByteArray& f) { return f.startsWith("/home/u/.local/share/Trash/files"); };
    return s;
}

// Control outranks Shift, so the two together copy. Alt forces nothing and leaves the choice
// automatic, and Meta beside Shift does not disturb the move.
TEST(FolderDrop, ForcedChoiceFromKeys) {
    struct Case {
        Qt::KeyboardModifiers keys;
        DropMode mode;
    } cases[] = {
        {{}, DropMode::automatic},
        {Qt::ControlModifier, DropMode::copy},
        {Qt::ShiftModifier, DropMode::move},
        {Qt::ControlModifier | Qt::ShiftModifier, DropMode::copy},
        {Qt::AltModifier, DropMode::automatic},
        {Qt::MetaModifier | Qt::ShiftModifier, DropMode::move},
    };
    for (const Case& c : cases) EXPECT_EQ(forcedDropChoice(c.keys), c.mode) << int(c.keys);
    EXPECT_EQ(dropStatusText(1, true), QStringLiteral("已移动 1 项"));
    EXPECT_EQ(dropStatusText(3, false), QStringLiteral("已拷贝 3 项"));
}

// The rows pin the order in which the rules win: a forced choice first, then leaving the Library,
// then the habit, and the devices last. For example, Preferences to Documents copies even with the
// habit set to move, yet a forced move still moves it. With no habit set, /vol/a to /vol/b
// compares 1 with 2 and copies, while /vol/a to /vol/a moves.
TEST(FolderDrop, Decisions) {
    BrowserState window;
    Rec rec;
    FolderDrop drop(window, fakes(rec));
    const QByteArray lib = "/home/u/Library";
    struct Case {
        const char* what;
        QByteArray item, into;
        DropMode forced;
        // The habit and the forced mode are separate inputs, and several rows set them against
        // each other to show which one decides.
        DropDefault habit;
        DropMode answer;
    } cases[] = {
        {"forced copy on one device", "/vol/a/x", "/vol/a/d", DropMode::copy, DropDefault::move, DropMode::copy},
        {"forced move across devices", "/vol/a/x", "/vol/b/d", DropMode::move, DropDefault::copy, DropMode::move},
        {"habit move across devices", "/vol/a/x", "/vol/b/d", DropMode::automatic, DropDefault::move, DropMode::move},
        {"habit copy on one device", "/vol/a/x", "/vol/a/d", DropMode::automatic, DropDefault::copy, DropMode::copy},
        {"one device moves", "/vol/a/x", "/vol/a/d", DropMode::automatic, DropDefault::automatic, DropMode::move},
        {"another device copies", "/vol/a/x", "/vol/b/d", DropMode::automatic, DropDefault::automatic, DropMode::copy},
        {"unreadable item copies", "/gone/x", "/vol/a/d", DropMode::automatic, DropDefault::automatic, DropMode::copy},
        {"unreadable destination copies", "/vol/a/x", "/gone/d", DropMode::automatic, DropDefault::automatic,
         DropMode::copy},
        {"Preferences to Documents copies", lib + "/Preferences/p", "/home/u/Documents", DropMode::automatic,
         DropDefault::move, DropMode::copy},
        {"Preferences to Caches moves", lib + "/Preferences/p", lib + "/Caches", DropMode::automatic,
         DropDefault::automatic, DropMode::move},
        {"Mobile Documents to Documents moves", lib + "/Mobile Documents/m", "/home/u/Documents", DropMode::automatic,
         DropDefault::automatic, DropMode::move},
        {"CloudStorage is exempt too", lib + "/CloudStorage/c", "/home/u/Documents", DropMode::automatic,
         DropDefault::automatic, DropMode::move},
        {"Library itself dropped out copies", lib, "/home/u/Documents", DropMode::automatic, DropDefault::automatic,
         DropMode::copy},
        {"a forced move takes it out", lib + "/Preferences/p", "/home/u/Documents", DropMode::move,
         DropDefault::automatic, DropMode::move},
        {"a Library-like name is not the Library", "/home/u/Library2/p", "/home/u/Documents", DropMode::automatic,
         DropDefault::automatic, DropMode::move},
    };
    for (const Case& c : cases) {
        // Must be set before the call: the one FolderDrop asks for the habit through `rec`, so it
        // sees each row's value without being rebuilt.
        rec.habit = c.habit;
        EXPECT_EQ(drop.resolveDropMode(c.item, c.into, c.forced), c.answer) << c.what;
    }
}

// The parts share one window and one `rec`. Recorded tasks are cleared after each part that starts
// some, so index 0 is the task of the drop just made.
TEST(FolderDrop, GroupsRefusalsAndNothingToDo) {
    BrowserState window;
    Rec rec;
    FolderDrop drop(window, fakes(rec));

    // One from the destination's device, one from another: a move task,
    // then a copy task, each with its own completion text.
    drop.drop({"/vol/a/one", "/vol/b/two"}, "/vol/a/dest", DropMode::automatic);
    // /vol/a/dest is on device 1. /vol/a/one is there too and moves; /vol/b/two is on device 2 and
    // copies. One drop therefore splits into two tasks, with the move at index 0.
    ASSERT_EQ(rec.started.size(), 2u);
    EXPECT_EQ(rec.started[0].mode, TransferMode::move);
    EXPECT_EQ(rec.started[0].entries.front().source, QByteArray("/vol/a/one"));
    EXPECT_EQ(rec.started[0].undoName, QStringLiteral("移动"));
    EXPECT_EQ(rec.started[0].doneMessage(1), QStringLiteral("已移动 1 项"));
    EXPECT_EQ(rec.started[1].mode, TransferMode::copy);
    EXPECT_EQ(rec.started[1].entries.front().source, QByteArray("/vol/b/two"));
    EXPECT_EQ(rec.started[1].reportLabel, QStringLiteral("拷贝"));
    EXPECT_EQ(rec.started[1].doneMessage(1), QStringLiteral("已拷贝 1 项"));
    EXPECT_FALSE(rec.started[0].selectResults);  // the active pane shows another folder
    rec.started.clear();

    // Onto itself: nothing at all.
    window.setStatus("before");
    // The second path names the same folder with a trailing slash and has to be recognised as
    // such. The status set beforehand acts as a marker: if it is still there, the drop did not
    // write even an empty text.
    drop.drop({"/vol/a/dest", "/vol/a/dest/"}, "/vol/a/dest", DropMode::move);
    EXPECT_TRUE(rec.started.empty());
    EXPECT_EQ(window.status(), QStringLiteral("before"));

    // Moving items into the folder that holds them: nothing, no text.
    drop.drop({"/vol/a/dest/x"}, "/vol/a/dest", DropMode::move);
    EXPECT_TRUE(rec.started.empty());
    EXPECT_EQ(window.status(), QStringLiteral("before"));
    // Copying them there makes duplicates.
    drop.drop({"/vol/a/dest/x"}, "/vol/a/dest", DropMode::copy);
    // The same item and folder as the move above, but a copy has work to do: the entry is marked
    // as a duplicate, so the item's own name being taken is expected.
    ASSERT_EQ(rec.started.size(), 1u);
    EXPECT_TRUE(rec.started[0].entries.front().isDuplicate);
    rec.started.clear();

    // Into its own subfolder: the refusal, for one and for three.
    drop.drop({"/vol/a/p"}, "/vol/a/p/sub", DropMode::move);
    EXPECT_TRUE(rec.started.empty());
    EXPECT_EQ(window.status(), QStringLiteral("不能把「p」移到它自己或它的子文件夹里"));
    // The destination lies below all three items, so each is refused. The text names the first, p,
    // and counts the rest: 3 - 1 = 2.
    drop.drop({"/vol/a/p", "/vol/a/p/sub/q", "/vol/a/p/sub/q/r"}, "/vol/a/p/sub/q/r/s", DropMode::move);
    EXPECT_EQ(window.status(), QStringLiteral("不能把「p」移到它自己或它的子文件夹里（另有 2 项同样无法处理）"));
    drop.drop({"/vol/a/p"}, "/vol/a/p/sub", DropMode::copy);
    EXPECT_EQ(window.status(), QStringLiteral("不能把「p」拷贝到它自己或它的子文件夹里"));
    // A refusal beside runnable entries travels with the task.
    drop.drop({"/vol/a/p", "/vol/a/z"}, "/vol/a/p/sub", DropMode::move);
    // The destination is inside p, so p is refused, while z can still move. One task starts for z
    // and carries p's refusal in earlierFailures, so the failure is not lost when the task reports
    // its result.
    ASSERT_EQ(rec.started.size(), 1u);
    EXPECT_EQ(rec.started[0].earlierFailures.size(), 1u);
}

// Selecting results makes sense just where the user can see them. The first destination has a
// trailing slash and the pane's folder has none, so the comparison has to treat both spellings as
// one folder.
TEST(FolderDrop, SelectsOnlyInTheActiveFolder) {
    BrowserState window;
    PaneSlot slot;
    slot.tabs.append(window.makePane("/vol/a/shown"));
    window.setPaneSlots({slot});
    Rec rec;
    FolderDrop drop(window, fakes(rec));
    drop.drop({"/vol/a/x"}, "/vol/a/shown/", DropMode::automatic);
    drop.drop({"/vol/a/y"}, "/vol/a/other", DropMode::automatic);
    ASSERT_EQ(rec.started.size(), 2u);
    EXPECT_TRUE(rec.started[0].selectResults);
    EXPECT_FALSE(rec.started[1].selectResults);
}

TEST(FolderDrop, IntoATrashTrashesWhateverTheKeys) {
    BrowserState window;
    Rec rec;
    FolderDrop drop(window, fakes(rec));
    const QByteArray files = "/home/u/.local/share/Trash/files";
    // Each mode makes one trash call, giving indexes 0 to 2. The item already in the Trash is left
    // out of the list instead of being trashed again.
    for (DropMode m : {DropMode::automatic, DropMode::copy, DropMode::move})
        drop.drop({"/vol/a/x", files + "/already"}, files, m);
    // A folder deeper inside files/ counts as the Trash too. This is the fourth call, index 3.
    drop.drop({"/vol/b/y"}, files + "/some folder", DropMode::copy);
    EXPECT_TRUE(rec.started.empty());
    ASSERT_EQ(rec.trashed.size(), 4u);
    EXPECT_EQ(rec.trashed[0], (std::vector<QByteArray>{"/vol/a/x"}));
    EXPECT_EQ(rec.trashed[3], (std::vector<QByteArray>{"/vol/b/y"}));
    // The Trash folder itself is no files/ folder.
    drop.drop({"/vol/a/x"}, "/home/u/.local/share/Trash", DropMode::move);
    // Nothing had been started up to here, so a count of 1 shows that this drop took the ordinary
    // transfer path.
    EXPECT_EQ(rec.started.size(), 1u);
}

// The FolderDrop is built from a reference to the window and outlives it here, so drop() has to
// notice that the window is gone before it uses it. The window is held by a pointer so that it can
// be destroyed first.
TEST(FolderDrop, ClosedWindowStartsNothing) {
    Rec rec;
    auto window = std::make_unique<BrowserState>();
    FolderDrop drop(*window, fakes(rec));
    window.reset();
    drop.drop({"/vol/a/x"}, "/vol/a/d", DropMode::move);
    EXPECT_TRUE(rec.started.empty());
}

class FolderDropOnDisk : public WindowTest {};

TEST_F(FolderDropOnDisk, MovesOnOneVolumeAndClosingBeforeTheStartLeavesFiles) {
    put("src/a.txt", "a");
    put("src/b.txt", "b");
    PaneState* pane = show("dest");
    // Just the habit is replaced, so that the devices decide; the other services keep their
    // defaults and the files really move. Source and destination share the test's folder, hence
    // one device and a move.
    DropServices services;
    services.habit = [] { return DropDefault::automatic; };
    {
        // The inner scope destroys the FolderDrop before the task is waited for: a transfer once
        // started must not need the object that started it.
        FolderDrop drop(*window, services);
        drop.drop({at("src/a.txt")}, at("dest"), DropMode::automatic);
    }
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(read("dest/a.txt"), "a");
    EXPECT_FALSE(std::filesystem::exists(dir / "src/a.txt"));
    EXPECT_EQ(window->status(), QStringLiteral("已移动 1 项"));
    // Waited for separately, because the pane may take up the new selection later than the task
    // ends.
    EXPECT_TRUE(waitUntil([&] { return pane->selection().contains(at("dest/a.txt")); }));

    // The window goes before the task could start: nothing moves.
    FolderDrop drop(*window, services);
    drop.drop({at("src/b.txt")}, at("dest"), DropMode::move);
    window.reset();
    // Lets the event loop run, so that a start still queued would get its turn. Without this wait
    // the two checks below would pass even if the move were merely late.
    QTest::qWait(50);
    EXPECT_TRUE(std::filesystem::exists(dir / "src/b.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "dest/b.txt"));
}

// The real counterpart of fakeDevice: a path that cannot be read yields no device instead of an
// error, and the decision rows above turn a missing device into a copy.
TEST(FolderDropDevice, RealPathsAndUnreadable) {
    EXPECT_TRUE(dropDevice("/", true).has_value());
    EXPECT_FALSE(dropDevice("/definitely/not/here", true).has_value());
}

}  // namespace
