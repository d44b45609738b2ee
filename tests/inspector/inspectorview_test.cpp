// SPDX-License-Identifier: GPL-3.0-or-later
// The information mode: the summary of several items, and the view that
// shows nothing, one item or several, with folders measured one at a time.
#include <gtest/gtest.h>

#include <atomic>

#include <QTest>
#include <QThread>

#include "browser/foldersizeservice.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/paneslot.h"
#include "common/display.h"
#include "inspector/selectionsummary.h"
#include "inspector/widgets/getinfoview.h"
#include "inspector/widgets/inspectorview.h"

using namespace brindlex;

namespace {

FileItem item(const QByteArray& url, const QString& kind, qint64 size = 0, bool isDir = false) {
    FileItem i;
    i.url = url;
    i.name = QString::fromUtf8(url.mid(url.lastIndexOf('/') + 1));
    i.kind = kind;
    i.size = size;
    i.isDir = isDir;
    return i;
}

}  // namespace

TEST(MultiSelectionSummary, KindsBytesAndFolders) {
    FileItem link = item("/d/link", "", 0, true);
    link.isSymlink = true;
    FileItem package = item("/d/App.pkg", "Package", 999);
    package.isPackage = true;
    const SelectionSummary s = summarizeSelection({item("/d/a.pdf", "PDF", 10), item("/d/b.pdf", "PDF", 20),
                                                   item("/d/c.pdf", "PDF", 30), item("/d/sub", "", 0, true), link,
                                                   package});
    ASSERT_EQ(s.kinds.size(), 3);
    EXPECT_EQ(s.kinds[0], (SelectionKind{"PDF", 3}));
    EXPECT_EQ(s.kinds[1], (SelectionKind{"文件夹", 2})) << "a link to a folder counts under the folder text";
    EXPECT_EQ(s.kinds[2], (SelectionKind{"Package", 1}));
    EXPECT_EQ(s.fileBytes, 60) << "a package's size is measured, not added";
    ASSERT_EQ(s.folders.size(), 2);
    EXPECT_EQ(s.folders[0].url, "/d/sub");
    EXPECT_EQ(s.folders[1].url, "/d/App.pkg");

    // Equal counts in natural order; a file without a kind is "文件".
    const SelectionSummary natural = summarizeSelection(
        {item("/d/1", "file10"), item("/d/2", "file9"), item("/d/3", "file10"), item("/d/4", "file9"), item("/d/5", "")});
    ASSERT_EQ(natural.kinds.size(), 3);
    EXPECT_EQ(natural.kinds[0].name, "file9");
    EXPECT_EQ(natural.kinds[1].name, "file10");
    EXPECT_EQ(natural.kinds[2], (SelectionKind{"文件", 1}));
}

namespace {

struct Window {
    Window() {
        PaneSlot slot;
        slot.tabs.append(state.makePane("/d"));
        state.setPaneSlots({slot});
    }
    PaneState& pane() { return *state.activePane(); }
    BrowserState state;
};

}  // namespace

TEST(InspectorView, NothingOneOrSeveral) {
    Window w;
    QList<FileItem> items{item("/d/a.txt", "text", 1000), item("/d/b.txt", "text", 24)};
    for (int k = 0; k < 9; ++k) items.append(item("/d/k" + QByteArray::number(k), QStringLiteral("kind%1").arg(k), 1));
    w.pane().setItems(items);
    InspectorView view(w.state, nullptr, nullptr, {nullptr, [](const QByteArray&) { return false; }});
    EXPECT_EQ(view.shown(), InspectorView::Shown::empty);
    EXPECT_EQ(view.lines(), QStringList{"选中项目查看信息"});

    w.pane().setSelection({"/d/a.txt"});
    EXPECT_EQ(view.shown(), InspectorView::Shown::single);
    ASSERT_NE(view.getInfo(), nullptr);
    GetInfoView* single = view.getInfo();
    EXPECT_EQ(view.lines().value(0), "a.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lines().contains(QStringLiteral("位置\t/d")); }, 3000));

    // A selected URL the listing lacks is shown by its name.
    w.pane().setSelection({"/d/gone.txt"});
    EXPECT_EQ(view.lines().value(0), "gone.txt");
    EXPECT_EQ(view.getInfo(), single) << "one single selection after another keeps the view";

    // Two selected, one of them unlisted: the count reads 1.
    w.pane().setSelection({"/d/a.txt", "/d/gone.txt"});
    EXPECT_EQ(view.shown(), InspectorView::Shown::several);
    EXPECT_EQ(view.getInfo(), nullptr);
    EXPECT_EQ(view.lines().value(0), "1 个项目");

    w.pane().setSelection({"/d/a.txt", "/d/b.txt"});
    QStringList two = view.lines();
    EXPECT_EQ(two.value(0), "2 个项目");
    EXPECT_EQ(two.value(1), "共 " + formatSize(1024));
    EXPECT_EQ(two.value(2), "text\t2");

    // Ten kinds: eight rows and a line for the two more.
    QSet<QByteArray> all;
    for (const FileItem& i : items) all.insert(i.url);
    w.pane().setSelection(all);
    QStringList lines = view.lines();
    ASSERT_EQ(lines.size(), 2 + 8 + 1);
    EXPECT_EQ(lines.last(), "另有 2 种");
    QSet<QByteArray> eight;
    for (int k = 0; k < 8; ++k) eight.insert(items[2 + k].url);
    w.pane().setSelection(eight);
    EXPECT_EQ(view.lines().size(), 2 + 8) << "exactly eight kinds: no extra line";
}

// Folders are measured one after another; a folder the rule leaves out is
// not measured; a change of selection stops the run, which writes nothing
// more.
TEST(InspectorView, FoldersMeasuredOneAtATime) {
    Window w;
    FolderSizeCache cache;
    std::atomic<int> running{0}, most{0}, walks{0};
    FolderSizeService service(cache, [&](const QByteArray& folder, const std::function<bool()>&) -> std::optional<FolderMeasure> {
        const int now = ++running;
        most = std::max(most.load(), now);
        ++walks;
        QThread::msleep(30);
        --running;
        if (folder.endsWith("/bad")) return std::nullopt;
        return FolderMeasure{1000, 4096, 2};
    });
    QList<FileItem> items{item("/d/f.bin", "data", 7)};
    for (const char* name : {"one", "two", "three", "bad", "net"}) items.append(item(QByteArray("/d/") + name, "", 0, true));
    QSet<QByteArray> all;
    for (const FileItem& i : items) all.insert(i.url);
    items.append(item("/d/four", "", 0, true));
    items.append(item("/d/five", "", 0, true));
    w.pane().setItems(items);
    InspectorView view(w.state, nullptr, nullptr, {&service, [](const QByteArray& f) { return !f.endsWith("/net"); }});
    w.pane().setSelection(all);
    EXPECT_EQ(view.total(), 7);
    EXPECT_EQ(view.pendingFolders(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.pendingFolders() == 0; }, 5000));
    EXPECT_EQ(view.total(), 7 + 3 * 1000);
    EXPECT_EQ(walks.load(), 4);
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(view.lines().value(1), "共 " + formatSize(3007));

    // A measured folder answers from the cache at once.
    w.pane().setSelection({"/d/one", "/d/two"});
    EXPECT_EQ(view.total(), 2000);
    EXPECT_EQ(view.pendingFolders(), 0);

    // A new selection while a folder is measured: the old run writes nothing.
    w.pane().setSelection({"/d/four", "/d/five"});
    EXPECT_EQ(view.total(), 0);
    EXPECT_EQ(view.pendingFolders(), 2);
    w.pane().setSelection({"/d/f.bin", "/d/net"});
    EXPECT_EQ(view.total(), 7);
    EXPECT_EQ(view.pendingFolders(), 0);
    QTest::qWait(150);
    EXPECT_EQ(view.total(), 7);
}
