// SPDX-License-Identifier: GPL-3.0-or-later
// The staged loads of FileInfoModel with fake loaders and a fake folder-size
// service, and the single-item view over it: its rows, a tag click through
// FileActions, and "显示属性" when no other file manager answers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <QSemaphore>
#include <QTest>
#include <QToolButton>

#include "browser/foldersizeservice.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/paneslot.h"
#include "inspector/fileinfomodel.h"
#include "inspector/widgets/getinfoview.h"
#include "recordingfileactions.h"

using namespace brindlex;

namespace {

// Drives FileInfoModel and GetInfoView with lambdas in place of the loaders, so the paths need not
// exist. fileSnap builds the basic record that each loadBasic fake hands back, and SlowSizes backs
// the folder step, with a semaphore deciding when a walk may end. Loads are asynchronous: a test
// starts one, lets qWaitFor turn the event loop, and then reads the snapshot, folder, media or
// rows.
FileInfoSnapshot fileSnap(const QByteArray& path, bool dir = false) {
    FileInfoSnapshot s;
    s.url = path;
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path; "/d/b" gives "b".
    s.name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    s.isDirectory = dir;
    if (!dir) {
        s.size = 10;
        s.allocated = 4096;
    }
    s.kind = dir ? QStringLiteral("文件夹") : QStringLiteral("text");
    return s;
}

// A folder-size service whose walks wait for a release.
struct SlowSizes {
    // The members are initialised as cache, gate, service and destroyed in reverse, so the service
    // goes while the cache and the gate its walks use still exist.
    SlowSizes()
        : service(cache, [this](const QByteArray& folder, const std::function<bool()>&) -> std::optional<FolderMeasure> {
              // Each walk takes one permit. Permits add up, so a release made before the walk gets
              // here counts too.
              gate.acquire();
              if (folder.endsWith("/empty")) return std::nullopt;
              return FolderMeasure{500, 4096, 3};
          }) {}
    // This body runs before any member is destroyed, so walks still blocked in acquire() can go on
    // first.
    ~SlowSizes() { gate.release(100); }
    FolderSizeCache cache;
    QSemaphore gate;
    FolderSizeService service;
};

}  // namespace

// A then B before A's basic load ends: only B is ever written; a folder's
// measure that ends after a file was chosen is never written.
TEST(FileInfoModel, OnlyTheLatestLoadWrites) {
    QSemaphore releaseA;
    FileInfoModel model;
    std::atomic<int> allowedAsked{0};
    model.loadBasic = [&](const QByteArray& path) {
        // A's loader blocks until the test releases it, so load() must run loaders away from the
        // test's thread or the test would hang here.
        if (path == "/d/a") releaseA.acquire();
        return fileSnap(path, path.endsWith("dir"));
    };
    model.measureAllowed = [&](const QByteArray&) {
        ++allowedAsked;
        return true;
    };
    SlowSizes sizes;
    model.service = &sizes.service;
    QList<QByteArray> seen;
    // Every notification that carries a snapshot adds an entry, so a late write of A or a second
    // write of B would both show up in seen.
    QObject::connect(&model, &FileInfoModel::snapshotChanged, [&] {
        if (model.snapshot()) seen << model.snapshot()->url;
    });
    model.load("/d/a", std::nullopt);
    model.load("/d/b", std::nullopt);
    // A is still blocked, so B's load has to finish beside it; loads queued one behind another
    // would time out here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot().has_value(); }, 3000));
    releaseA.release();
    // Something that must not happen gives no condition to wait for, so a fixed pause leaves A's
    // late result time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(seen, QList<QByteArray>{"/d/b"});
    // The generation counts the calls of load(), not the writes: two loads, one snapshot.
    EXPECT_EQ(model.generation(), 2);
    EXPECT_EQ(allowedAsked.load(), 0) << "a plain file never asks whether it may be measured";

    model.load("/d/dir", std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot() && model.snapshot()->url == "/d/dir"; }, 3000));
    EXPECT_EQ(allowedAsked.load(), 1);
    model.load("/d/b", std::nullopt);
    // The permit comes only after the file was chosen, so a walk of /d/dir can end only when its
    // result is out of date.
    sizes.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot() && model.snapshot()->url == "/d/b"; }, 3000));
    QTest::qWait(100);
    EXPECT_FALSE(model.folder());
    EXPECT_FALSE(model.folderUnavailable());
}

TEST(FileInfoModel, FoldersAndMedia) {
    SlowSizes sizes;
    // The three ways a folder can end: measured, walked without a result ("/empty" returns
    // nullopt), and not allowed to be measured.
    struct Case {
        QByteArray path;
        bool allowed;
        bool measured;
    };
    for (const Case& c : {Case{"/d/dir", true, true}, Case{"/d/empty", true, false}, Case{"/d/net", false, false}}) {
        FileInfoModel model;
        model.loadBasic = [](const QByteArray& p) { return fileSnap(p, true); };
        model.measureAllowed = [&](const QByteArray&) { return c.allowed; };
        model.service = &sizes.service;
        model.load(c.path, std::nullopt);
        sizes.gate.release();
        // One of the two must become true in every case, or a view would wait for the size for
        // ever; the next checks prove it is the right one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.folder() || model.folderUnavailable(); }, 3000)) << c.path.data();
        EXPECT_EQ(model.folder().has_value(), c.measured) << c.path.data();
        EXPECT_EQ(model.folderUnavailable(), !c.measured) << c.path.data();
    }

    // A movie gets its media details, unless its data is elsewhere.
    for (bool online : {false, true}) {
        FileInfoModel model;
        std::atomic<int> asked{0};
        // Here isOnline = true stands for data that is elsewhere, so that round expects no call of
        // loadMedia.
        model.loadBasic = [online](const QByteArray& p) {
            FileInfoSnapshot s = fileSnap(p);
            s.contentType = QStringLiteral("video/mp4");
            s.isOnline = online;
            return s;
        };
        model.loadMedia = [&](const QByteArray&) {
            ++asked;
            return std::optional<MediaInfo>(MediaInfo{12.0, QSizeF(320, 240), {"H.264"}});
        };
        model.load("/d/m.mp4", std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot().has_value(); }, 3000));
        if (!online) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.media().has_value(); }, 3000));
        }
        // Gives an unwanted media load time to show: the first one for an online file, a second
        // one for a local file.
        QTest::qWait(50);
        EXPECT_EQ(asked.load(), online ? 0 : 1);
        EXPECT_EQ(model.media().has_value(), !online);
    }
}

// The view: its rows, a tag click recorded by FileActions and shown at
// once, and "显示属性" with no other file manager showing the item in its pane.
TEST(GetInfoView, RowsTagsAndProperties) {
    BrowserState state;
    PaneSlot slot;
    slot.tabs.append(state.makePane("/srv"));
    state.setPaneSlots({slot});
    testing_support::RecordingFileActions actions;
    GetInfoView view(state, &actions);
    view.model().loadBasic = [](const QByteArray& p) {
        FileInfoSnapshot s = fileSnap(p);
        s.allocated = 8192;
        s.owner = QStringLiteral("ann");
        s.group = QStringLiteral("staff");
        s.permission = PermissionInfo{0644, true, false};
        s.tags = {QStringLiteral("Red")};
        s.image = ImageInfo{10, 20, std::nullopt, 72.9};
        return s;
    };
    int elsewhere = 0;
    // Stays false, so the handler reports that it did not show the item and the view has to fall
    // back to the pane.
    bool answers = false;
    view.showPropertiesElsewhere = [&](const QByteArray&) {
        ++elsewhere;
        return answers;
    };
    view.setPath("/srv/docs/a.txt", std::nullopt);
    EXPECT_EQ(view.lines().value(0), "a.txt") << "the name shows at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().snapshot().has_value(); }, 3000));
    // A row is label, tab, value; a row without a label begins with the tab.
    const QStringList lines = view.lines();
    EXPECT_TRUE(lines.contains("种类\ttext")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("位置\t/srv/docs")) << lines.join('|').toStdString();
    // The fraction is dropped, not rounded: 72.9 reads 72.
    EXPECT_TRUE(lines.contains("分辨率\t72 点/英寸"));
    EXPECT_TRUE(lines.contains("权限\trw-r--r--（644）"));
    EXPECT_TRUE(lines.contains("\t你只能读取"));
    EXPECT_TRUE(lines.contains("所有者\tann"));
    EXPECT_TRUE(lines.contains("标签\tRed"));

    auto* red = view.findChild<QToolButton*>(QStringLiteral("getInfo.tag.Red"));
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(red->isChecked());
    red->click();
    EXPECT_EQ(actions.calls, QStringList{"setTags Red /srv/docs/a.txt"});
    // Read without a wait: the click changes the model's snapshot itself. Loading again would
    // bring Red back, as the fake always returns it.
    EXPECT_TRUE(view.model().snapshot()->tags.isEmpty()) << "the ring goes at once";
    view.findChild<QToolButton*>(QStringLiteral("getInfo.tag.Blue"))->click();
    // Only Blue, which shows that the second click builds on the tags left by the first and not on
    // the loaded ones.
    EXPECT_EQ(view.model().snapshot()->tags, QStringList{"Blue"});

    view.showProperties();
    EXPECT_EQ(elsewhere, 1);
    // The pane began at /srv, so reaching the item's parent folder proves that it moved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.activePane()->current() == "/srv/docs"; }, 2000))
        << "without another file manager the pane shows the item";
}
