// SPDX-License-Identifier: GPL-3.0-or-later
// Compress and extract from a window: the result selected and recorded for
// undo, a failure reported with a retry that works once the cause is gone,
// a cancel that only says so, and the archive kind of a listed item.
#include <gtest/gtest.h>

#include <QTest>

#include "browser/records.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "fileops/undojournal.h"
#include "platform/spawn.h"
#include "windowactions/archiveactions.h"
#include "support.h"

using namespace fwtest;

namespace {

// Runs ArchiveActions against a test window with real files. The window tests put files on disk,
// show a folder, start a compress or extract, and wait for the task center to drain before they
// read the status, the task report and the undo journal. That wait is needed because the work goes
// on after the call has returned. The last test needs no window and checks the static questions
// about kinds and commands.
class ArchiveWindow : public WindowTest {};

TEST_F(ArchiveWindow, CompressSelectsRecordsAndExtractUnpacks) {
    // Each file holds its own path as content, so reading box/归档/b back as "box/b" shows that the
    // right file was unpacked under the right name.
    for (const char* n : {"box/a", "box/b", "box/c"}) put(n, n);
    PaneState* pane = show("box");
    ArchiveActions actions(*window);
    actions.compress({at("box/a"), at("box/b"), at("box/c")});
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已压缩为 归档.zip"));
    // Three sources get the general name 归档.zip, while the single source a in the later tests
    // gives a.zip.
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{at("box/归档.zip")}));
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("压缩"));
    EXPECT_EQ(top->kind, UndoKind::create);
    // One pair stands for the whole archive: the first of the three sources with the result, not a
    // pair per source.
    ASSERT_EQ(top->pairs.size(), 1u);
    EXPECT_EQ(top->pairs[0], (std::pair<QByteArray, QByteArray>{at("box/a"), at("box/归档.zip")}));
    EXPECT_EQ(window->taskReport(), nullptr);

    window->setStatus({});
    actions.extract(at("box/归档.zip"));
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已解压到 归档"));
    EXPECT_EQ(read("box/归档/b"), "box/b");
    top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("解压"));
    // The folder takes the archive's name without its suffix, and the undo pair runs from archive
    // to folder.
    EXPECT_EQ(top->pairs[0], (std::pair<QByteArray, QByteArray>{at("box/归档.zip"), at("box/归档")}));
}

TEST_F(ArchiveWindow, AFailureIsReportedAndItsRetryRunsAgain) {
    show("box");
    ArchiveActions actions(*window);
    // No later.tar exists yet, so this run must fail.
    actions.extract(at("box/later.tar"));
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("解压失败：原文件已不在（可能已移动或删除）"));
    auto report = window->taskReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->title, QStringLiteral("解压失败"));
    ASSERT_EQ(report->failures.size(), 1u);
    EXPECT_EQ(report->failures[0].url, at("box/later.tar"));
    EXPECT_TRUE(report->failures[0].retryable);
    ASSERT_TRUE(report->retry);
    EXPECT_FALSE(journal->peekUndoable());

    put("src/inside.txt", "inside");
    // tar runs inside src, so the archive holds plain inside.txt without a leading src/, and it
    // lands on the very path the failed extract looked for.
    platform::RunOptions o;
    o.workingDirectory = dir / "src";
    ASSERT_TRUE(platform::runProcess("/bin/sh", {"-c", "tar -cf ../box/later.tar inside.txt"}, o).succeeded());
    // The window's report and status are emptied before the retry, so what is read afterwards
    // comes from the second run; the retry itself is called on the report taken earlier.
    window->setTaskReport(nullptr);
    window->setStatus({});
    report->retry();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已解压到 later"));
    EXPECT_EQ(read("box/later/inside.txt"), "inside");
    EXPECT_EQ(window->taskReport(), nullptr);
}

TEST_F(ArchiveWindow, CancelOnlySaysSo) {
    put("box/a", "a");
    show("box");
    ArchiveActions actions(*window);
    actions.compress({at("box/a")});
    // The task is listed at once; cancelled before its tool starts or while it runs.
    ASSERT_FALSE(FileTaskCenter::shared().tasks().isEmpty());
    // front() is undefined on an empty list, which the assertion above rules out.
    FileTaskCenter::shared().tasks().front()->cancel();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已取消压缩"));
    EXPECT_EQ(window->taskReport(), nullptr);
    EXPECT_FALSE(journal->peekUndoable());
    // Holds for a cancel before the tool starts and for one in mid-run: no partial a.zip may stay
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "box" / "a.zip"));
}

TEST_F(ArchiveWindow, ATaskThatOutlivesItsWindowDoesNothing) {
    put("box/a", "a");
    show("box");
    // The temporary ArchiveActions is gone at the end of this statement and the window on the next
    // line, yet the task must still finish its archive without touching either.
    ArchiveActions(*window).compress({at("box/a")});
    window.reset();
    ASSERT_TRUE(waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); }));
    EXPECT_TRUE(std::filesystem::exists(dir / "box" / "a.zip"));
}

// The longest known suffix wins and case is ignored: Backup.TAR.GZ gives tar.gz, not gz. A folder
// has no kind, whatever its name.
TEST(ArchiveKindOfItem, SuffixOfFilesOnly) {
    struct Case {
        const char* name;
        bool isDir;
        std::optional<QString> kind;
    } cases[] = {
        {"a.zip", false, QStringLiteral("zip")},
        {"Backup.TAR.GZ", false, QStringLiteral("tar.gz")},
        {"a.gz", false, QStringLiteral("gz")},
        {"folder.zip", true, std::nullopt},
        {"x.rar", false, std::nullopt},
    };
    for (const Case& c : cases) {
        FileItem item;
        item.url = QByteArray("/f/") + c.name;
        item.name = QString::fromUtf8(c.name);
        item.isDir = c.isDir;
        EXPECT_EQ(ArchiveActions::archiveKind(item), c.kind) << c.name;
    }
    EXPECT_TRUE(ArchiveActions::available(FileCommand::compress));
    EXPECT_TRUE(ArchiveActions::available(FileCommand::extract));
    EXPECT_TRUE(ArchiveActions::unavailableReason(FileCommand::paste).isEmpty());
}

}  // namespace
