// SPDX-License-Identifier: GPL-3.0-or-later
// The unreadable-folder view (texts by error, its buttons, retry in the
// second pane) and the quiet empty-folder view (drop modes by key, the
// folder's menu without item actions).
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "views/filemenu.h"
#include "onboarding/emptystate/widgets/folderviews.h"
#include "recordingfileactions.h"
#include "support.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// Builds the two folder views directly on a window and a pane and drives them through their
// methods instead of real clicks and drops. The issue view shows whatever error it is handed, so
// the folder behind it can be perfectly readable, and its buttons act on its own pane after making
// that pane active. The empty-folder view passes drops to a recorder that only notes the call, so
// the dropped paths need not exist.
class FolderViewsTest : public WindowTest {
protected:
    testing_support::RecordingFileActions actions;
};

// The names come in child order, so comparing the lists checks the order of the buttons as well as
// their presence.
QStringList buttonNames(const QWidget& w) {
    QStringList out;
    for (const QPushButton* b : w.findChildren<QPushButton*>()) out << b->objectName();
    return out;
}

// A missing label yields a marker text, so the comparison fails with a readable message instead of
// a null dereference.
QString labelText(const QWidget& w, const char* name) {
    const QLabel* l = w.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

TEST_F(FolderViewsTest, TheTextsAndButtonsOfEachError) {
    using K = DirectoryListError::Kind;
    // A folder that is gone and a volume that is gone share both texts. The last case carries
    // markup characters, which must reach the label unaltered.
    struct Case {
        DirectoryListError error;
        QString title, message;
    } cases[] = {
        {DirectoryListError::of(K::notFound), Lq("「%@」已不存在", "报告"), Lq("它可能已被删除、改名，或所在的磁盘已被推出。")},
        {DirectoryListError::of(K::volumeUnavailable), Lq("「%@」已不存在", "报告"),
         Lq("它可能已被删除、改名，或所在的磁盘已被推出。")},
        {DirectoryListError::of(K::permissionDenied), Lq("没有权限查看「%@」", "报告"),
         Lq("你的账户没有读取这个文件夹的权限。请它的所有者或管理员放开权限后，再点重试。")},
        {DirectoryListError::of(K::temporarilyUnavailable), Lq("暂时无法读取「%@」", "报告"),
         Lq("磁盘或网络卷暂时没有响应。Brindlex 没有离开这个文件夹，等一会儿再点重试。")},
        // Its own text, unchanged: not a key.
        {DirectoryListError::otherError(QStringLiteral("输入/输出错误 <b>x</b>")), Lq("无法读取「%@」", "报告"),
         QStringLiteral("输入/输出错误 <b>x</b>")},
    };
    fs::create_directories(dir / "报告");
    PaneState* pane = show("报告");
    for (const Case& c : cases) {
        DirectoryIssueView v(*window, *pane, c.error);
        EXPECT_EQ(labelText(v, "issueTitle"), c.title);
        EXPECT_EQ(labelText(v, "issueMessage"), c.message);
        EXPECT_EQ(buttonNames(v), (QStringList{"retry", "goUp"})) << "the window has Full Disk Access on Linux";
    }
    PaneState* root = window->activePane();
    // The root has no parent, so the goUp button is left out and only retry remains.
    root->navigate("/");
    DirectoryIssueView atRoot(*window, *root, DirectoryListError::of(K::permissionDenied));
    EXPECT_EQ(buttonNames(atRoot), QStringList{"retry"});
    EXPECT_EQ(labelText(atRoot, "issueTitle"), Lq("没有权限查看「%@」", folderDisplayName(QByteArray("/"))));
}

TEST_F(FolderViewsTest, RetryInTheSecondPaneMakesItActiveAndListsAgain) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b/c");
    PaneSlot left, right;
    left.tabs.append(window->makePane(at("a")));
    right.tabs.append(window->makePane(at("b/c")));
    window->setPaneSlots({left, right});
    // The first pane is made active so that the later index of 1 can only come from retry.
    window->setActiveIndex(0);
    PaneState* second = window->panes().at(1);
    DirectoryIssueView v(*window, *second, DirectoryListError::of(DirectoryListError::Kind::temporarilyUnavailable));
    // Building the pane may already have listed the folder, so the count is taken now and only a
    // rise above it proves a new listing.
    const int before = listings(at("b/c"));
    v.retry();
    EXPECT_EQ(window->activeIndex(), 1);
    ASSERT_TRUE(waitUntil([&] { return listings(at("b/c")) > before; }));
    // Goes back to the first pane, because goUp has to activate the second one by itself too.
    window->setActiveIndex(0);
    v.goUp();
    EXPECT_EQ(window->activeIndex(), 1);
    EXPECT_EQ(second->current(), at("b"));
    // Going up is an ordinary step in the pane's history: b/c lands on the back list.
    EXPECT_EQ(second->back(), QList<QByteArray>{at("b/c")});
}

TEST_F(FolderViewsTest, ADropPutsTheFilesIntoTheFolderByTheKeysHeld) {
    fs::create_directories(dir / "e");
    PaneState* pane = show("e");
    PlainEmptyFolderView v(*window, *pane, &actions);
    // Control wins when Shift is held as well, and Alt changes nothing.
    struct Case {
        Qt::KeyboardModifiers keys;
        DropMode mode;
    } cases[] = {
        {Qt::NoModifier, DropMode::automatic},
        {Qt::ControlModifier, DropMode::copy},
        {Qt::ShiftModifier, DropMode::move},
        {Qt::ControlModifier | Qt::ShiftModifier, DropMode::copy},
        {Qt::AltModifier, DropMode::automatic},
    };
    for (const Case& c : cases) {
        // The recorder keeps adding to its list, so without this the second case would also see
        // the first one's call.
        actions.calls.clear();
        EXPECT_TRUE(v.acceptDrop({"/src/a.txt", "/src/b"}, c.keys));
        // One recorded call is expected: the mode as a number, the target folder, then the files
        // joined by a comma in drop order.
        EXPECT_EQ(actions.calls,
                  QStringList{"drop " + QString::number(int(c.mode)) + " " + at("e") + " /src/a.txt,/src/b"});
    }
}

TEST_F(FolderViewsTest, TheMenuIsTheFoldersOwn) {
    fs::create_directories(dir / "e");
    PaneState* pane = show("e");
    PlainEmptyFolderView v(*window, *pane, &actions);
    QMenu menu;
    v.fillMenu(&menu);
    QStringList titles;
    // Separators carry no title, and Qt marks a mnemonic with an ampersand inside the text, which
    // would spoil the comparison with title().
    for (const QAction* a : menu.actions())
        if (!a->isSeparator()) titles << a->text().remove('&');
    EXPECT_TRUE(titles.contains(title(FileMenuAction::paste))) << titles.join('|').toStdString();
    EXPECT_TRUE(titles.contains(title(FileMenuAction::newFolder)));
    // Rename and trash act on an item, and an empty folder has none to offer.
    EXPECT_FALSE(titles.contains(title(FileMenuAction::rename)));
    EXPECT_FALSE(titles.contains(title(FileMenuAction::trash)));
}

}  // namespace
