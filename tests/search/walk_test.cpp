// SPDX-License-Identifier: GPL-3.0-or-later
// The recursive name walk: paging, cancellation, hidden entries, links,
// mounts left alone and unreadable folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "search/recursivesearch.h"

using namespace brindlex;

namespace {

// Builds real folder trees in temporary directories and runs RecursiveSearch over them. The walk()
// helper collects the batches and the outcome of one run and lets a test step in at each batch,
// for example to cancel. Two tests share one tree of 12000 files that they only read; the others
// build small trees for hidden entries, links, mounts and a locked folder. The mount table is
// passed in through the config, so ordinary folders can play network or pseudo mounts.
void touch(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ::close(fd);
}

// Makes one level only, so callers create parents before children. A failed ASSERT here leaves
// just this helper; the calling test is marked failed but goes on.
void mkdir(const QByteArray& path) { ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.constData(); }

struct WalkRun {
    RecursiveSearch::Outcome outcome;
    QList<FileItem> items;
    int batches = 0;
};

// Runs a search to its end and gathers what it sent. The callback sees each batch before it is
// added to the items and gets the flag, so it can cancel from inside the run.
WalkRun walk(RecursiveSearch::Config c, const std::function<void(CancelFlag&, const QList<FileItem>&)>& each = {}) {
    // An unset table is replaced by an empty one, so that no folder of the test tree is taken for
    // a mount.
    if (!c.mounts) c.mounts = std::vector<platform::MountEntry>{};
    WalkRun r;
    CancelFlag flag;
    r.outcome = RecursiveSearch::run(c, flag, [&](QList<FileItem> batch) {
        ++r.batches;
        if (each) each(flag, batch);
        r.items += batch;
    });
    return r;
}

QSet<QByteArray> paths(const QList<FileItem>& items) {
    QSet<QByteArray> out;
    for (const auto& i : items) out.insert(i.url);
    return out;
}

// 7000 names with an "a", 5000 more with only a "b", over 10 folders.
class PagingTree : public ::testing::Test {
protected:
    // Creates the tree once for the whole suite. The counter runs on across folders, so every name
    // is unique: d0 to d4 hold only "a_" names, d5 has 1000 of them and then 200 "b_" names, and
    // d6 to d9 hold only "b_".
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        const QByteArray root = QFile::encodeName(dir->path());
        int made = 0;
        for (int f = 0; f < 10; ++f) {
            const QByteArray folder = root + "/d" + QByteArray::number(f);
            mkdir(folder);
            for (int i = 0; i < 1200; ++i, ++made)
                touch(folder + (made < 7000 ? "/a_" : "/b_") + QByteArray::number(made));
        }
    }
    // Deleting the QTemporaryDir also removes the tree from disk.
    static void TearDownTestSuite() { delete dir; }
    static QByteArray root() { return QFile::encodeName(dir->path()); }
    static QTemporaryDir* dir;
};
QTemporaryDir* PagingTree::dir = nullptr;

}  // namespace

TEST_F(PagingTree, SkipAndLimit) {
    struct Case {
        const char* query;
        int skip;
        int emitted;
        bool truncated;
    } cases[] = {
        {"a_", 0, 5000, true},
        {"a_", 5000, 2000, false},   // 7000 matches
        {"_", 5000, 5000, true},     // 12000 matches
        {"_", 10000, 2000, false},
    };
    for (const auto& c : cases) {
        RecursiveSearch::Config cfg;
        cfg.root = root();
        cfg.query = QString::fromLatin1(c.query);
        cfg.skip = c.skip;
        cfg.limit = 5000;
        const WalkRun r = walk(cfg);
        EXPECT_EQ(r.outcome.emitted, c.emitted) << c.query << " skip " << c.skip;
        EXPECT_EQ(r.items.size(), c.emitted);
        // Truncated means that matches remain past this page: 7000 with skip 0 leaves 2000 over,
        // while skip 5000 takes exactly those 2000 and leaves none.
        EXPECT_EQ(r.outcome.truncated, c.truncated) << c.query << " skip " << c.skip;
        EXPECT_FALSE(r.outcome.cancelled);
        EXPECT_EQ(paths(r.items).size(), r.items.size()) << "each item once";
    }
    // Two pages together are the first 10000 matches, each once.
    RecursiveSearch::Config cfg;
    cfg.root = root();
    cfg.query = "_";
    const WalkRun first = walk(cfg);
    cfg.skip = 5000;
    const WalkRun second = walk(cfg);
    // The union reaches 10000 only if the pages share no path, so both walks must visit the
    // unchanged tree in the same order.
    EXPECT_EQ((paths(first.items) | paths(second.items)).size(), 10000);
}

TEST_F(PagingTree, BatchesAreBoundedAndAFlagStopsWithinOneEntry) {
    RecursiveSearch::Config cfg;
    cfg.root = root();
    cfg.query = "a_";
    // An hour between timed flushes leaves the batch size as the only reason to send one: 5000 /
    // 200 = 25.
    cfg.flushInterval = 3600;
    const WalkRun all = walk(cfg);
    EXPECT_EQ(all.batches, 25) << "5000 in batches of 200";

    cfg.batchSize = 1;
    // Every file name contains "_" and no folder name does, so the first file visited matches
    // whichever folder the system lists first. With "a_" the walk might begin in a folder of "b_"
    // files and scan many entries before the first hit.
    cfg.query = "_";
    const WalkRun stopped = walk(cfg, [](CancelFlag& f, const QList<FileItem>&) { f.cancel(); });
    EXPECT_TRUE(stopped.outcome.cancelled);
    EXPECT_FALSE(stopped.outcome.truncated);
    EXPECT_EQ(stopped.outcome.emitted, 1);
    // The root holds 10 folders, then the first folder's entries: the flag,
    // set at the first match, is seen at the next entry.
    EXPECT_EQ(stopped.outcome.scanned, 11);
}

TEST(RecursiveSearch, HiddenLinksMountsAndFilters) {
    QTemporaryDir tmp;
    // The tree sits one level down so that the link to it, made below, lies beside it and outside
    // the walk.
    const QByteArray root = QFile::encodeName(tmp.path()) + "/tree";
    mkdir(root);
    mkdir(root + "/.secret");
    touch(root + "/.secret/note.txt");
    touch(root + "/.note.txt");
    touch(root + "/note.txt");
    mkdir(root + "/net");
    touch(root + "/net/note.txt");
    mkdir(root + "/proc");
    touch(root + "/proc/note.txt");
    mkdir(root + "/elsewhere");
    touch(root + "/elsewhere/note.png");
    // Points at a folder that is also reached directly. If links were followed, link/note.png
    // would turn up as an extra path.
    ASSERT_EQ(::symlink((root + "/elsewhere").constData(), (root + "/link").constData()), 0);
    const QByteArray linked = QFile::encodeName(tmp.path()) + "/linked";
    ASSERT_EQ(::symlink(root.constData(), linked.constData()), 0);

    // Nothing is mounted here; both are plain folders, and only these entries make the walk pass
    // them over.
    platform::MountEntry nfs, proc;
    nfs.mountPoint = (root + "/net").toStdString();
    nfs.fsType = "nfs4";
    proc.mountPoint = (root + "/proc").toStdString();
    proc.fsType = "proc";

    RecursiveSearch::Config cfg;
    cfg.root = root;
    cfg.query = "note";
    cfg.mounts = std::vector<platform::MountEntry>{nfs, proc};
    EXPECT_EQ(paths(walk(cfg).items), (QSet<QByteArray>{root + "/note.txt", root + "/elsewhere/note.png"}))
        << "no hidden entries, no network or pseudo mount, the link not followed";

    // Showing hidden entries adds the two hidden notes but does not open the mounts.
    cfg.includeHidden = true;
    EXPECT_EQ(paths(walk(cfg).items), (QSet<QByteArray>{root + "/note.txt", root + "/elsewhere/note.png",
                                                        root + "/.note.txt", root + "/.secret/note.txt"}));

    cfg.includeHidden = false;
    // The mount entries still name the real path, yet linked/net and linked/proc must stay out.
    // Mounts therefore have to be matched by the real location, while results carry the path
    // through the link.
    cfg.root = linked;
    EXPECT_EQ(paths(walk(cfg).items), (QSet<QByteArray>{linked + "/note.txt", linked + "/elsewhere/note.png"}))
        << "a root reached through a link reports the link's paths";

    cfg.root = root;
    cfg.query = "";
    cfg.filters.kind = SearchKind::image;
    EXPECT_EQ(paths(walk(cfg).items), (QSet<QByteArray>{root + "/elsewhere/note.png"})) << "filters without words";

    cfg.root = root + "/missing";
    const WalkRun none = walk(cfg);
    // A missing root gives a default outcome, neither truncated nor cancelled, and the sink is not
    // called.
    EXPECT_EQ(none.outcome, RecursiveSearch::Outcome{});
    EXPECT_EQ(none.batches, 0);
}

TEST(RecursiveSearch, Rebasing) {
    using RecursiveSearch::rebasedURL;
    // Swaps the real root at the front of a path for the root the user asked for. The prefix has
    // to end at a folder boundary, so /private/tmpx is left alone, and without a real root the
    // path comes back unchanged.
    EXPECT_EQ(rebasedURL("/private/tmp/a/b", QByteArray("/private/tmp"), "/tmp"), "/tmp/a/b");
    EXPECT_EQ(rebasedURL("/private/tmpx/b", QByteArray("/private/tmp"), "/tmp"), "/private/tmpx/b");
    EXPECT_EQ(rebasedURL("/x/a", std::nullopt, "/tmp"), "/x/a");
    EXPECT_EQ(rebasedURL("/x/a", QByteArray("/x"), "/x"), "/x/a");
    // The root "/" already ends in its slash, so the boundary check cannot simply look for one
    // more slash after the prefix.
    EXPECT_EQ(rebasedURL("/a", QByteArray("/"), "/root-link"), "/root-link/a");
}

TEST(RecursiveSearch, AnUnreadableFolderIsSkipped) {
    QTemporaryDir tmp;
    // QTemporaryDir makes its folder for the owner alone; the other user the child turns into has
    // to be able to enter it.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QByteArray root = QFile::encodeName(tmp.path());
    mkdir(root + "/open");
    touch(root + "/open/hit.txt");
    mkdir(root + "/locked");
    touch(root + "/locked/hit.txt");
    ASSERT_EQ(::chmod((root + "/locked").constData(), 0), 0);
    touch(root + "/hit.md");
    // The search runs in a child under another user id, because root ignores mode bits and could
    // read the locked folder. The parent keeps its own rights for cleaning up.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, as after setuid() the process may no longer change it. Without the
        // right to switch, the child exits with 100 and the test fails below.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        RecursiveSearch::Config cfg;
        cfg.root = root;
        cfg.query = "hit";
        cfg.mounts = std::vector<platform::MountEntry>{};
        CancelFlag flag;
        int found = 0;
        RecursiveSearch::run(cfg, flag, [&](QList<FileItem> b) { found += b.size(); });
        // Sends the count back as the exit status, which holds only 0 to 255; the few files here
        // stay well below the 100 kept for failure. _exit() skips the exit handlers inherited from
        // the parent.
        _exit(found);
    }
    // The wait must come before the mode is restored, or the child could find the folder open.
    // Restoring it lets the temporary directory be removed.
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ::chmod((root + "/locked").constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
    // The two are open/hit.txt and hit.md.
    EXPECT_EQ(WEXITSTATUS(status), 2) << "the locked folder is passed over, the rest found";
}
