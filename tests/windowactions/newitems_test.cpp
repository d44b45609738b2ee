// SPDX-License-Identifier: GPL-3.0-or-later
// The window's new folders, new documents and pasted content: the untitled
// names, selection and inline rename only while the pane still shows the
// folder, the undo entries, a folder with a selection of which one item
// cannot be moved, refusals inside a Trash, and what the clipboard offers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "support.h"
#include "windowactions/itemactions.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

class NewItemActions : public WindowTest {
protected:
    // The per-user Trash name that the freedesktop.org Trash specification gives to a volume's top
    // folder. It holds the user's numeric ID, so it is built at run time. The path is relative to
    // the test's folder.
    std::string trashFolder() const { return ".Trash-" + std::to_string(::getuid()); }
};

// The name without a number counts as the first and " 2" as the second, so the first free one is "
// 3".
TEST_F(NewItemActions, NewFolderTakesTheFirstGapSelectsAndRenames) {
    fs::create_directories(dir / "f/未命名文件夹");
    fs::create_directories(dir / "f/未命名文件夹 2");
    PaneState* pane = show("f");
    ItemActions::newFolder(*window);
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(fs::is_directory(dir / "f/未命名文件夹 3"));
    EXPECT_EQ(pane->selection(), QSet<QByteArray>{at("f/未命名文件夹 3")});
    EXPECT_EQ(window->editingRename(), at("f/未命名文件夹 3"));
    EXPECT_EQ(window->renameText(), QStringLiteral("未命名文件夹 3"));
    EXPECT_TRUE(window->status().isEmpty());
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("新建文件夹"));
    EXPECT_EQ(top->kind, UndoKind::create);
    // A creation has no earlier place, so the undo entry's pair holds the new path on both sides.
    EXPECT_EQ(top->pairs, (std::vector<std::pair<QByteArray, QByteArray>>{{at("f/未命名文件夹 3"), at("f/未命名文件夹 3")}}));
}

// Creating the folder does not depend on what the pane shows: it is made and can be undone.
// Selection and rename do depend on it and are dropped, so that no rename opens in a folder the
// user did not ask about.
TEST_F(NewItemActions, MovingAwayBeforeTheEndSelectsNothing) {
    show("f");
    ItemActions::newFolder(*window);
    // Has to come before waitForIdle(), which would let the completion run while the pane still
    // showed f.
    PaneState* other = show("g");  // before the completion's turn
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(fs::is_directory(dir / "f/未命名文件夹"));
    EXPECT_TRUE(other->selection().isEmpty());
    EXPECT_FALSE(window->editingRename());
    EXPECT_TRUE(journal->peekUndoable());
}

TEST_F(NewItemActions, FolderWithSelectionMovesWhatItCanAndRecordsTheCreationFirst) {
    for (const char* n : {"a", "b", "c"}) put(std::string("f/") + n, n);
    PaneState* pane = show("f");
    select(pane, {"f/a", "f/b", "f/c"});
    // The selection still names c, so the command tries to move it and fails for that one item.
    // The other two must go through, giving 2 moved and 1 failed.
    fs::remove(dir / "f/c");  // vanished after it was selected
    ItemActions::newFolderWithSelection(*window);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(read("f/新建文件夹/a"), "a");
    EXPECT_EQ(read("f/新建文件夹/b"), "b");
    EXPECT_EQ(window->status(), QStringLiteral("已移动 2 项，失败 1 项"));
    ASSERT_TRUE(window->taskReport());
    EXPECT_EQ(window->taskReport()->title, QStringLiteral("以选中项新建文件夹：成功 2 项，失败 1 项"));
    ASSERT_EQ(window->taskReport()->failures.size(), 1u);
    EXPECT_EQ(window->taskReport()->failures[0].url, at("f/c"));
    EXPECT_FALSE(window->taskReport()->retry);
    EXPECT_EQ(window->editingRename(), at("f/新建文件夹"));
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("以选中项新建文件夹"));
    ASSERT_TRUE(top->steps);
    // At least two, since just the first two steps matter: the creation, then a move. Taken
    // backwards, that order brings the files out before the folder they sit in is removed.
    ASSERT_GE(top->steps->size(), 2u);
    EXPECT_EQ(top->steps->front().kind, UndoKind::create);
    EXPECT_EQ(top->steps->front().pairs.front().first, at("f/新建文件夹"));
    EXPECT_EQ(top->steps->at(1).kind, UndoKind::move);
}

// With nothing selected the folder gets the untitled name, not the one used for a folder made
// around a selection.
TEST_F(NewItemActions, FolderWithoutSelectionIsAPlainNewFolder) {
    show("f");
    ItemActions::newFolderWithSelection(*window);
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(fs::is_directory(dir / "f/未命名文件夹"));
}

// A file of the user's already has the first name. It must keep its content, and the number goes
// before the extension: "未命名 2.docx".
TEST_F(NewItemActions, NewWordDocumentIsValidSelectedAndRecorded) {
    put("f/未命名.docx", "mine");
    PaneState* pane = show("f");
    ItemActions::newFile(*window, NewFileKind::word);
    ASSERT_TRUE(waitForIdle());
    const QByteArray made = at("f/未命名 2.docx");
    EXPECT_EQ(read("f/未命名.docx"), "mine");
    QProcess unzip;
    // A .docx is a ZIP archive, and `unzip -t` checks its entries without extracting them, exiting
    // with 0 when all are sound. The program has to be installed; if it cannot start, the wait
    // below fails.
    unzip.start("unzip", {"-t", QString::fromUtf8(made)});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().constData();
    EXPECT_EQ(pane->selection(), QSet<QByteArray>{made});
    EXPECT_EQ(window->editingRename(), made);
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("新建文件"));
    EXPECT_EQ(top->kind, UndoKind::create);
    // The recorded size has to be that of the finished file. An entry taken before the content was
    // written would hold a smaller one.
    EXPECT_EQ(top->sizes.at(made), static_cast<std::int64_t>(fs::file_size(made.toStdString())));
    EXPECT_TRUE(top->mtimes.count(made));
}

TEST_F(NewItemActions, NothingIsMadeInATrash) {
    const std::string trash = trashFolder();
    // The Trash itself, its files/ folder and a folder deeper down: the refusal has to cover each
    // level.
    for (const std::string& folder : {trash, trash + "/files", trash + "/files/sub"}) {
        show(folder);
        window->setStatus({});
        ItemActions::newFile(*window, NewFileKind::text);
        EXPECT_EQ(window->status(), QStringLiteral("不能在废纸篓里新建文件")) << folder;
        QMimeData data;
        data.setText("hello");
        // True although nothing was pasted: the clipboard did hold content, and the call dealt
        // with it by refusing. False is the answer when there is nothing to paste, as the end of
        // the next test shows.
        EXPECT_TRUE(ItemActions::pasteContent(*window, &data, QDateTime::currentDateTime()));
        EXPECT_EQ(window->status(), QStringLiteral("不能在废纸篓里粘贴文件")) << folder;
        EXPECT_TRUE(FileTaskCenter::shared().tasks().isEmpty());
    }
    // The walk is recursive, so a file made at any level would raise the count above the two
    // folders.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir / trash), {}), 2);  // files, files/sub
}

TEST_F(NewItemActions, PastedContentBecomesAFile) {
    // A real image is needed, because the TIFF case has to be decoded and written again as PNG.
    // The plain PNG case can use made-up bytes, since they are stored unchanged.
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "TIFF")) << "the TIFF image plugin is missing";

    // A fixed time makes the file names predictable. Both pictures get the same one, so the second
    // takes " 2".
    const QDateTime when(QDate(2025, 3, 3), QTime(9, 5, 7));
    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        const char* name;
        std::function<bool(const std::string&)> bytesOk;
    } cases[] = {
        {"png", [](QMimeData& d) { d.setData("image/png", "PNGBYTES"); }, "粘贴的图片 2025-03-03 09.05.07.png",
         [](const std::string& b) { return b == "PNGBYTES"; }},
        {"tiff only", [&](QMimeData& d) { d.setData("image/tiff", tiff); }, "粘贴的图片 2025-03-03 09.05.07 2.png",
         [](const std::string& b) { return b.rfind("\x89PNG", 0) == 0; }},
        {"empty png and a text", [](QMimeData& d) { d.setData("image/png", ""); d.setText("你好"); },
         "粘贴的文本 2025-03-03 09.05.07.txt", [](const std::string& b) { return b == "你好"; }},
    };
    // The cases share one folder and nothing is removed between them, so their order matters: the
    // TIFF row's " 2" relies on the PNG row having run first.
    PaneState* pane = show("f");
    for (const Case& c : cases) {
        QMimeData data;
        c.fill(data);
        EXPECT_TRUE(ItemActions::canPasteContent(&data)) << c.what;
        ASSERT_TRUE(ItemActions::pasteContent(*window, &data, when)) << c.what;
        ASSERT_TRUE(waitForIdle()) << c.what;
        EXPECT_TRUE(c.bytesOk(read(std::string("f/") + c.name))) << c.what;
        EXPECT_EQ(window->status(), QStringLiteral("已粘贴为 %1").arg(QString::fromUtf8(c.name))) << c.what;
        EXPECT_EQ(pane->selection(), QSet<QByteArray>{at(std::string("f/") + c.name)}) << c.what;
        // The name already carries the time, and unlike a new folder or document the pasted file
        // opens no inline rename.
        EXPECT_FALSE(window->editingRename()) << c.what;
        EXPECT_EQ(journal->peekUndoable()->name, QStringLiteral("粘贴")) << c.what;
    }
    QMimeData empty;
    empty.setText("");
    EXPECT_FALSE(ItemActions::pasteContent(*window, &empty, when));
    EXPECT_FALSE(ItemActions::pasteContent(*window, nullptr, when));
}

}  // namespace
