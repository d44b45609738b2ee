// SPDX-License-Identifier: GPL-3.0-or-later
// Context-menu entries, tags, open with and the actions' effects.
#include <gtest/gtest.h>

#include "support.h"
#include "views/filemenu.h"

using namespace brindlex;
using namespace vxtest;

namespace {
// Flattens a whole menu into one comma-joined string, so a single comparison covers entries, order
// and grouping. A separator becomes "-", which makes a missing or doubled separator fail just like
// a wrong action.
QString render(const FileMenuEntries& entries) {
    QStringList out;
    for (const FileMenuEntry& e : entries) out << (e.separator ? QString("-") : title(e.action));
    return out.join(',');
}
// Starts from the shared standard facts and replaces only the favorite lookup, which then gives
// the same answer for any item. The bool is captured by value, so the lambda stays valid after
// this function returns.
FileMenuFacts facts(RecordingActions& actions, bool favorite = false) {
    FileMenuFacts f = standardFacts(actions);
    f.isFavorite = [favorite](const FileItem&) { return favorite; };
    return f;
}
FileItem linkItem(const QByteArray& dir, const QString& name) {
    FileItem i = file(dir, name);
    i.isSymlink = true;
    return i;
}
// Builds the context by hand around the rig's window, pane and recording actions. It holds raw
// pointers into the rig, so a context must not be used after its rig is gone.
FileMenuContext contextOf(Rig& rig, const QList<FileItem>& items) {
    FileMenuContext ctx;
    ctx.state = rig.window.get();
    ctx.pane = rig.pane;
    ctx.items = items;
    ctx.actions = &rig.actions;
    return ctx;
}
}  // namespace

// Pins complete menus. A favorite folder differs from a plain one by a single entry. Rename needs
// exactly one item, and extract disappears once a folder joins the archive. Items in the trash
// gain put-back and delete-now but lose the alias and symlink entries. An empty item list gives
// the menu of the folder background.
TEST(FileMenu, EntryLists) {
    RecordingActions a;
    const QByteArray trash = "/home/u/.local/share/Trash/files";
    FileItem online = file("/d", "cloud.pdf");
    online.isOnline = true;
    struct Case { QList<FileItem> items; bool favorite; QString expected; };
    const Case cases[] = {
        {{folder("/d", "dir")}, false,
         "打开,在新标签页打开,快速查看,-,重命名,拷贝,剪切,粘贴,重复,制作替身,创建符号链接,-,压缩,标签,-,分享…,"
         "在文件管理器中显示,拷贝路径,-,在终端打开,添加到收藏,-,移到废纸篓"},
        {{folder("/d", "dir")}, true,
         "打开,在新标签页打开,快速查看,-,重命名,拷贝,剪切,粘贴,重复,制作替身,创建符号链接,-,压缩,标签,-,分享…,"
         "在文件管理器中显示,拷贝路径,-,在终端打开,从收藏移除,-,移到废纸篓"},
        {{file("/d", "a.pdf")}, false,
         "打开,打开方式,快速查看,-,重命名,拷贝,剪切,粘贴,重复,制作替身,创建符号链接,-,压缩,标签,AI 命名建议,-,"
         "分享…,在文件管理器中显示,拷贝路径,-,移到废纸篓"},
        {{linkItem("/d", "l")}, false,
         "打开,打开方式,快速查看,-,重命名,拷贝,剪切,粘贴,重复,制作替身,创建符号链接,显示原身,-,压缩,标签,AI 命名建议,-,"
         "分享…,在文件管理器中显示,拷贝路径,-,移到废纸篓"},
        {{file("/d", "a.zip"), file("/d", "b.zip")}, false,
         "打开,打开方式,快速查看,-,拷贝,剪切,粘贴,重复,制作替身,创建符号链接,-,压缩,解压,标签,AI 命名建议,-,"
         "分享…,在文件管理器中显示,拷贝路径,-,移到废纸篓"},
        {{file("/d", "a.zip"), folder("/d", "f")}, false,
         "打开,快速查看,-,拷贝,剪切,粘贴,重复,制作替身,创建符号链接,-,压缩,标签,AI 命名建议,-,"
         "分享…,在文件管理器中显示,拷贝路径,-,移到废纸篓"},
        {{file(trash, "x"), linkItem(trash, "y")}, false,
         "放回原处,-,打开,打开方式,快速查看,-,拷贝,剪切,粘贴,重复,-,压缩,标签,AI 命名建议,-,"
         "分享…,在文件管理器中显示,拷贝路径,-,立即删除…"},
        {{online}, false,
         "打开,打开方式,快速查看,-,重命名,拷贝,剪切,粘贴,重复,制作替身,创建符号链接,-,压缩,标签,☁︎ 下载并读内容起名,-,"
         "分享…,在文件管理器中显示,拷贝路径,-,移到废纸篓"},
        {{}, false,
         "新建文件夹,新建文件,粘贴,-,显示简介,排序方式,显示隐藏文件,-,刷新,-,在文件管理器中打开当前文件夹,在终端打开当前文件夹"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(fileMenuEntries(c.items, facts(a, c.favorite))), c.expected);
    // The trash folder itself is not inside the trash.
    EXPECT_FALSE(isInsideTrash(folder("/home/u/.local/share", "Trash"), a));
}

TEST(FileMenu, TagStateAndToggle) {
    Rig rig;
    // Red is on a and b but not on c, which is the mixed state -1. Blue is asked about b alone, so
    // every item asked about has it and the answer is 1.
    QList<FileItem> items = files("/data/a", {"a", "b", "c"});
    items[0].tags = {"Red"};
    items[1].tags = {"Red", "Blue"};
    EXPECT_EQ(tagState("Red", items), -1);
    EXPECT_EQ(tagState("Blue", items.mid(1, 1)), 1);
    EXPECT_EQ(tagState("red", items), 0);  // exact names
    FileMenuContext ctx = contextOf(rig, items);
    ctx.toggleTag("Red");
    // The first toggle cannot change this local list, so c is tagged by hand. Now all three items
    // carry Red and the second toggle starts from the full state.
    items[2].tags = {"Red"};
    FileMenuContext all = contextOf(rig, items);
    all.toggleTag("Red");
    // From the mixed state the toggle touches only c, the one item without the tag. From the full
    // state it touches all three.
    EXPECT_EQ(rig.actions.calls, (QStringList{"setTags Red /data/a/c", "setTags Red /data/a/a,/data/a/b,/data/a/c"}));
    EXPECT_EQ(rig.pane->selection().size(), 3);  // the menu's items became the selection
}

TEST(FileMenu, OpenWithIntersectionAndDefaultFirst) {
    RecordingActions a;
    const AppEntry viewer{"viewer.desktop", "Viewer", ""}, editor{"editor.desktop", "Editor", ""},
        office{"office.desktop", "Office", ""};
    // Viewer is registered last on purpose: finding it first in the result proves that the default
    // was moved to the front, not that the list already began with it.
    a.appsByExtension["pdf"] = {editor, office, viewer};
    a.appsByExtension["txt"] = {editor, office};
    a.defaultByExtension["pdf"] = "viewer.desktop";
    auto ids = [](const OpenWithList& l) {
        QStringList s;
        for (const AppEntry& e : l.apps) s << e.id;
        return s.join(',');
    };
    const OpenWithList pdf = openWithApplications({file("/d", "a.pdf")}, a);
    EXPECT_EQ(ids(pdf), "viewer.desktop,editor.desktop,office.desktop");
    EXPECT_EQ(pdf.defaultApp, QString("viewer.desktop"));
    // The upper-case TXT must be looked up as txt. Otherwise c.TXT would have no applications and
    // the intersection would be empty instead of editor and office.
    const OpenWithList both = openWithApplications({file("/d", "a.pdf"), file("/d", "b.txt"), file("/d", "c.TXT")}, a);
    EXPECT_EQ(ids(both), "editor.desktop,office.desktop");
    EXPECT_FALSE(both.defaultApp);  // the PDF's default cannot open the text
    EXPECT_TRUE(openWithApplications({}, a).apps.isEmpty());
    EXPECT_EQ(openWithTitle(viewer, true), "Viewer（默认）");
}

TEST(FileMenu, ActionsActOnTheMenuItems) {
    Rig rig;
    rig.show({folder("/data/a", "dir"), file("/data/a", "x.zip"), file("/data/a", "y.zip")});
    // The pane selects dir while most cases below act on other items. An action that read the
    // pane's selection instead of the menu's items would record the wrong path.
    rig.pane->setSelection({"/data/a/dir"});
    const QList<FileItem> items = rig.pane->items();
    struct Case { FileMenuAction action; QList<FileItem> items; QString call; };
    // Extract is given the folder too, but skips it and makes one call per archive. The last case
    // has no items, so it acts on the pane's current folder.
    const Case cases[] = {
        {FileMenuAction::trash, {items[1]}, "trash /data/a/x.zip"},
        {FileMenuAction::extract, {items[0], items[1], items[2]}, "extract /data/a/x.zip;extract /data/a/y.zip"},
        {FileMenuAction::makeSymlink, {items[1]}, "symlink /data/a/x.zip"},
        {FileMenuAction::openInTerminal, {items[0]}, "terminal /data/a/dir"},
        {FileMenuAction::open, {items[1]}, "open /data/a/x.zip"},
        {FileMenuAction::revealCurrent, {}, "openFolder /data/a"},
    };
    for (const Case& c : cases) {
        rig.actions.calls.clear();
        FileMenuContext ctx = contextOf(rig, c.items);
        ctx.perform(c.action);
        EXPECT_EQ(rig.actions.calls.join(';'), c.call) << title(c.action).toStdString();
    }
    // Rename asks the view that shows the item.
    FileMenuContext one = contextOf(rig, QList<FileItem>{items[1]});
    one.perform(FileMenuAction::rename);
    EXPECT_EQ(rig.window->editingRename(), QByteArray("/data/a/x.zip"));
    EXPECT_EQ(rig.window->renameText(), "x.zip");
    // AI naming passes files only.
    QList<QByteArray> organized;
    FileMenuContext ai = contextOf(rig, QList<FileItem>{items[0], items[1]});
    // Replaces the organize callback with one that keeps the paths it receives. It captures a
    // local by reference, so it is valid only within this test.
    ai.organize = [&](const QList<QByteArray>& urls, bool) { organized = urls; };
    ai.perform(FileMenuAction::aiName);
    EXPECT_EQ(organized, QList<QByteArray>{"/data/a/x.zip"});
    // Sorting by the current key flips it.
    FileMenuContext bg = contextOf(rig, QList<FileItem>{});
    // The pane starts sorted by name ascending, so choosing name again turns it descending.
    // Choosing modified next changes the key and leaves the order descending.
    bg.sortBy(SortKey::name);
    EXPECT_FALSE(rig.pane->sortAsc());
    bg.sortBy(SortKey::modified);
    EXPECT_EQ(rig.pane->sortKey(), SortKey::modified);
    EXPECT_FALSE(rig.pane->sortAsc());
}
