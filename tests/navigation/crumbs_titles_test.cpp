// SPDX-License-Identifier: GPL-3.0-or-later
// Crumbs of the root, the home folder and a deep folder; the check mark of a
// crumb menu; tab titles that tell folders of the same name apart.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/display.h"
#include "navigation/crumbs.h"
#include "navigation/tabtitles.h"
#include "platform/xdgpaths.h"

using namespace brindlex;

TEST(Crumbs, RootHomeAndFiftyLevels) {
    const QList<Crumb> root = crumbsFor("/");
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(root[0].name, rootVolumeName());
    EXPECT_EQ(root[0].path, QByteArray("/"));

    const QByteArray home = QByteArray::fromStdString(platform::homeFolder().string());
    const QList<Crumb> h = crumbsFor(home + "/");
    ASSERT_EQ(h.size(), home.count('/') + 1);
    EXPECT_EQ(h.first().path, QByteArray("/"));
    EXPECT_EQ(h.last().name, QString("个人"));
    EXPECT_EQ(h.last().path, home);

    QByteArray deep;
    for (int i = 1; i <= 50; ++i) deep += "/d" + QByteArray::number(i);
    const QList<Crumb> d = crumbsFor(deep);
    ASSERT_EQ(d.size(), 41) << "the folder and its forty nearest ancestors";
    EXPECT_EQ(d.first().name, QString("d10"));
    EXPECT_EQ(d.last().name, QString("d50"));

    const QList<Crumb> dots = crumbsFor("/a/./b/../c");
    ASSERT_EQ(dots.size(), 3);
    EXPECT_EQ(dots.last().path, QByteArray("/a/c"));
}

// The Trash is one crumb, whichever trash a folder lies in, and not the
// folders that hold the trash: the home trash, a folder in it, a folder in a
// second volume's trash of either form.
TEST(Crumbs, TheTrashIsOnePlace) {
    const QByteArray trash = trashPath();
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray other = "/media/u/stick/.Trash-" + uid + "/files";
    const QByteArray shared = "/mnt/disk/.Trash/" + uid + "/files";
    const struct {
        QByteArray folder;
        QList<QByteArray> paths;  // after the Trash's crumb
    } cases[] = {
        {trash, {}},
        {trash + "/", {}},
        {trash + "/old", {trash + "/old"}},
        {trash + "/old/deeper", {trash + "/old", trash + "/old/deeper"}},
        {other, {}},
        {other + "/photos", {other + "/photos"}},
        {shared + "/a/b", {shared + "/a", shared + "/a/b"}},
    };
    for (const auto& c : cases) {
        const QList<Crumb> crumbs = crumbsFor(c.folder);
        ASSERT_EQ(crumbs.size(), c.paths.size() + 1) << c.folder.toStdString();
        EXPECT_EQ(crumbs[0], (Crumb{QString("废纸篓"), trash})) << c.folder.toStdString();
        for (qsizetype i = 0; i < c.paths.size(); ++i) {
            EXPECT_EQ(crumbs[i + 1].path, c.paths[i]);
            EXPECT_EQ(crumbs[i + 1].name, QFile::decodeName(c.paths[i].mid(c.paths[i].lastIndexOf('/') + 1)));
        }
    }
    // A folder named files that is no trash's keeps its ancestors.
    EXPECT_EQ(crumbsFor("/srv/Trash/files").size(), 4);
    EXPECT_EQ(crumbsFor(trash.left(trash.lastIndexOf('/'))).last().name, QString("Trash"));
}

TEST(Crumbs, MenuChecksOnlyTheFolderThatContinuesThePath) {
    const auto entries = crumbMenuEntries({"/u/alice", "/u/bob", "/u/me"}, QByteArray("/u/me/"));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2].title, QString("me"));
    EXPECT_TRUE(entries[2].checked);
    EXPECT_FALSE(entries[0].checked || entries[1].checked);
    for (const auto& e : crumbMenuEntries({"/u/me"}, std::nullopt)) EXPECT_FALSE(e.checked) << "the last crumb's menu";
}

TEST(TabTitles, Table) {
    const QByteArray home = QByteArray::fromStdString(platform::homeFolder().string());
    struct Case {
        QList<QByteArray> folders;
        QStringList titles;
    } cases[] = {
        {{"/u/a/Work/src", "/u/a/Play/src", "/u/a/Work/docs"}, {"src — Work", "src — Play", "docs"}},
        {{"/a/x/lib", "/b/x/lib"}, {"lib — a/x", "lib — b/x"}},
        {{"/p/q", "/p/q"}, {"q", "q"}},
        {{"/tmp/t", "/private/tmp/t"}, {"t", "t"}},
        {{"/one"}, {"one"}},
        {{"/a/k/l/m/n", "/b/k/l/m/n"}, {"n — a/k/l/m", "n — b/k/l/m"}},
        {{home + "/proj", "/srv/proj"}, {"proj — 个人", "proj — srv"}},
        {{"/", "/"}, {rootVolumeName(), rootVolumeName()}},
    };
    for (const Case& c : cases) EXPECT_EQ(tabTitles(c.folders), c.titles) << c.titles.join(", ").toStdString();
    EXPECT_EQ(ancestorFolderNames("/a/b/c", 0), QStringList());
    EXPECT_EQ(ancestorFolderNames("/a/b/c", 9), QStringList({rootVolumeName(), "a", "b"}));
}
