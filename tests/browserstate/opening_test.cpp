// SPDX-License-Identifier: GPL-3.0-or-later
// Typed paths, reveal requests, opening the selection, organising the shown
// folder and the window's icon cache.
#include <gtest/gtest.h>

#include "support.h"

using namespace brindlex;
using namespace bxtest;

// Drives the window's ways into files and folders against a fake lister and recording hooks. SetUp
// replaces the opener, the icon maker and the focus callback with lambdas that log or number their
// calls, then loads folder A in a single pane. Tests call a window method and compare the pane's
// current folder, history and selection with what the hooks saw. Actions that list a folder go
// through loaded(), which waits until the pane has settled, because the listing finishes after the
// call returns. The last test puts the standard opener back and catches it with a script on PATH.
class Opening : public ::testing::Test {
protected:
    Rig rig;
    QByteArray A = rig.mkdir("A"), B = rig.mkdir("B");
    PaneState* pane = nullptr;
    QList<QByteArray> opened;
    QList<QPair<PaneState*, bool>> focused;

    void SetUp() override {
        rig.windowServices->openFile = [this](const QByteArray& p) {
            opened.append(p);
            return true;
        };
        int made = 0;
        // The counter gives every icon made a new value, so two equal icons prove that the second
        // came from the cache.
        rig.windowServices->makeIcon = [made](const QString& key, const QByteArray&, bool) mutable {
            return QVariant(key + QString::number(++made));
        };
        FileItem a = file(A, "a.txt"), a2 = file(A, "b.pdf"), sub = folder(A, "sub");
        rig.lister.set(A, DirectoryListing{{a, a2, sub}, std::nullopt});
        rig.lister.set(B, DirectoryListing{{file(B, "x")}, std::nullopt});
        pane = rig.singlePane(A);
        rig.window->focusPaneTable = [this](PaneState* p, bool first) { focused.append({p, first}); };
        loaded([&] { pane->navigate(A); });
    }
    void loaded(const std::function<void()>& fn) {
        fn();
        // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return pane->phase().kind == LoadPhase::Kind::loaded && !pane->running; }));
    }
};

TEST_F(Opening, TypedPaths) {
    // The pane is already loaded here, so waiting for the phase would prove nothing; one more
    // lister call does.
    const int calls = rig.lister.calls();
    // The trailing slash still counts as the shown folder A.
    EXPECT_TRUE(rig.window->goTo(PathResolution::toFolder(A + "/")));
    ASSERT_TRUE(waitUntil([&] { return rig.lister.calls() == calls + 1 && !pane->running; }));
    EXPECT_TRUE(pane->back().isEmpty()) << "the shown folder is re-listed, not entered";

    loaded([&] { EXPECT_TRUE(rig.window->goTo(PathResolution::toFolder(B))); });
    EXPECT_EQ(pane->current(), B);
    EXPECT_EQ(pane->back(), (QList<QByteArray>{A}));

    // A file path enters its parent folder and selects the file there.
    loaded([&] { EXPECT_TRUE(rig.window->goTo(PathResolution::toFile(A, A + "/b.pdf"))); });
    EXPECT_EQ(pane->current(), A);
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{A + "/b.pdf"}));

    // A path that does not resolve returns false and must leave both folder and history as they
    // were.
    const auto before = pane->back();
    EXPECT_FALSE(rig.window->goTo(PathResolution::notFoundAt("/nowhere")));
    EXPECT_FALSE(rig.window->goTo(PathResolution::nothing()));
    EXPECT_EQ(pane->current(), A);
    EXPECT_EQ(pane->back(), before);
}

TEST_F(Opening, RevealInPlaceOrPending) {
    // Both files are in the current listing, so the selection is set at once and no wait is
    // needed.
    rig.window->reveal({A + "/a.txt", A + "/b.pdf"}, A);
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{A + "/a.txt", A + "/b.pdf"}));
    EXPECT_TRUE(pane->back().isEmpty()) << "in place: no history";
    ASSERT_EQ(focused.size(), 1);
    EXPECT_EQ(focused[0].first, pane);
    EXPECT_FALSE(focused[0].second);

    // A file the listing does not hold: the folder is entered again with a
    // pending selection.
    loaded([&] { rig.window->reveal({A + "/a.txt", A + "/new"}, A); });
    // The fresh listing has no "new" either, so just the file that exists ends up selected.
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{A + "/a.txt"}));

    loaded([&] { rig.window->reveal({B + "/x"}, B); });
    EXPECT_EQ(pane->current(), B);
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{B + "/x"}));
    EXPECT_EQ(pane->back().value(pane->back().size() - 1), A);
}

TEST_F(Opening, OpenSelectedItems) {
    FileItem link = folder(A, "link");
    // The link is a folder item with a target, added to the shown items by hand since the lister
    // does not return it.
    link.setLinkTarget(B);
    QList<FileItem> items = pane->items();
    items.append(link);
    pane->setItems(items);

    pane->setSelection({});
    rig.window->openSelectedItems();
    EXPECT_TRUE(opened.isEmpty());

    pane->setSelection({A + "/b.pdf"});
    rig.window->openSelectedItems();
    EXPECT_EQ(opened, (QList<QByteArray>{A + "/b.pdf"}));

    pane->setSelection({A + "/link", A + "/a.txt"});
    opened.clear();
    rig.window->openSelectedItems();
    // Compared as sets, so the order of opening is left open. The link is handed over as its
    // target B, not as its own path.
    EXPECT_EQ(QSet<QByteArray>(opened.begin(), opened.end()), (QSet<QByteArray>{B, A + "/a.txt"}));
    EXPECT_EQ(pane->current(), A) << "several items: no pane moves";

    opened.clear();
    pane->setSelection({A + "/link"});
    loaded([&] { rig.window->openSelectedItems(); });
    EXPECT_EQ(pane->current(), B) << "a single folder link enters its target";
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(Opening, OrganizeShownFolderKeepsReadableFiles) {
    QList<QByteArray> asked;
    // The hook calls done() before it returns, which is why the finished flag can be checked
    // without waiting.
    rig.window->organize = [&](BrowserState&, const QList<QByteArray>& urls, bool selectionOnly,
                               std::function<void()> done) {
        EXPECT_FALSE(selectionOnly);
        asked = urls;
        done();
    };
    pane->setItems({file(A, ".hidden"), file(A, "main.cpp"), folder(A, "sub"), file(A, "Makefile"),
                    file(A, "report.pdf"), file(A, "notes.txt")});
    bool finished = false;
    rig.window->organizeShownFolder([&] { finished = true; });
    EXPECT_TRUE(finished);
    // Of the six items, the hidden file, the source file, the folder and Makefile are left out;
    // the other two keep their listed order.
    EXPECT_EQ(asked, (QList<QByteArray>{A + "/report.pdf", A + "/notes.txt"}));
    pane->setItems({folder(A, "sub"), file(A, ".dot")});
    rig.window->organizeShownFolder();
    EXPECT_TRUE(asked.isEmpty()) << "an empty list is passed on";

    auto step = rig.window->organizeAfterLoad(pane);
    // A marker value: the shown items still yield an empty list, so asked becomes empty only if
    // the step really calls the hook.
    asked = {A};
    step();
    ASSERT_TRUE(waitUntil([&] { return asked.isEmpty(); }));
}

TEST_F(Opening, IconCacheSharesKeysAndPrunesPathEntries) {
    BrowserState& w = *rig.window;
    const QVariant pdf = w.icon(A + "/x.pdf", false, false, false);
    // The extension is compared without regard to case, so .PDF finds the entry made for .pdf.
    EXPECT_EQ(w.icon(A + "/y.PDF", false, false, false), pdf);
    const QVariant dir = w.icon(A + "/sub", true, false, false);
    EXPECT_EQ(w.icon(B, true, false, false), dir) << "plain folders share one icon";
    EXPECT_NE(w.icon(rig.path("home"), true, false, false), dir) << "the home folder has its own";
    // With the last argument true, each path gets an entry of its own. The loop relies on this:
    // each new name adds one entry until the threshold is reached.
    for (int i = 0; w.iconCache.size() < BrowserState::iconCachePruneAt; ++i)
        w.icon(A + "/l" + QByteArray::number(i), true, false, true);
    ASSERT_EQ(w.iconCache.size(), 1501);
    // This lookup finds the cache at its threshold, so the per-path entries are cleared and the
    // shared ones stay.
    w.icon(A + "/one-more", false, false, true);
    EXPECT_EQ(w.iconCache.size(), 3) << "ext:pdf, __dir__ and the new per-path entry";
    EXPECT_TRUE(w.iconCache.contains("ext:pdf"));
    EXPECT_TRUE(w.iconCache.contains("__dir__"));
}

TEST_F(Opening, TheStandardOpenerHandsEachFileToXdgOpen) {
    const QByteArray bin = rig.mkdir("bin"), log = rig.path("open.log");
    {
        // The inner block closes the file, so the whole script is on disk before it is made
        // executable and run.
        QFile shim(QFile::decodeName(bin + "/xdg-open"));
        ASSERT_TRUE(shim.open(QIODevice::WriteOnly));
        // Each run logs its argument count and first argument, so "1|" followed by a path shows
        // that the opener passed exactly one file.
        shim.write("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
    }
    QFile::setPermissions(QFile::decodeName(bin + "/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The script's folder goes first so that it is found before an installed xdg-open; the old
    // PATH stays for the tools the script needs.
    qputenv("PATH", bin + ":" + oldPath);
    rig.windowServices->openFile = WindowServices::standard()->openFile;
    pane->setSelection({A + "/a.txt", A + "/b.pdf"});
    rig.window->openSelectedItems();
    qputenv("PATH", oldPath);
    QByteArray got;
    ASSERT_TRUE(waitUntil([&] {
        QFile f(QFile::decodeName(log));
        got = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // The two runs may finish in either order, so wait for two lines and then look for each
        // one separately.
        return got.count('\n') == 2;
    }));
    EXPECT_TRUE(got.contains("1|" + A + "/a.txt\n")) << got.toStdString();
    EXPECT_TRUE(got.contains("1|" + A + "/b.pdf\n")) << got.toStdString();
}
