// SPDX-License-Identifier: GPL-3.0-or-later
// The start of the sample demo: a new private folder each time, entered in
// the active pane only, handed over in sampleDemoDir and remembered in
// "sampleDemoRan"; a folder that cannot be made is told and changes nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "common/loctext.h"
#include "fileops/records.h"
#include "onboarding/samples/samplefolder.h"
#include "support.h"
#include "syscallfaults.h"

using namespace brindlex;
using namespace bxtest;

namespace {

// Starts the sample demo in a window and checks the folder it makes, the pane that enters it and
// the state it leaves. The fixture points XDG_RUNTIME_DIR at a folder inside the test rig, so the
// demo folders land there. One test runs the demo twice to compare the folders; the other makes
// folder creation fail and checks that pane, history and settings stay as they were.
class SampleDemoStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The runtime directory must belong to the user alone, hence mode 0700.
        runtime = rig.mkdir("run");
        ::chmod(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    Rig rig;
    BrowserState& w = rig.makeWindow();
    QByteArray runtime;
};

TEST_F(SampleDemoStart, EachRunEntersANewPrivateFolderInTheActivePaneOnly) {
    PaneSlot left, right;
    left.tabs.append(w.makePane(rig.mkdir("a")));
    right.tabs.append(w.makePane(rig.mkdir("b")));
    w.setPaneSlots({left, right});
    // The right pane is made active, so a demo that simply took the first pane would be noticed.
    w.setActiveIndex(1);
    PaneState* other = w.panes().at(0);
    PaneState* active = w.activePane();

    w.runSampleDemo();
    const QByteArray first = active->current();
    w.runSampleDemo();
    const QByteArray second = active->current();

    const QByteArray temp = runtime + "/brindlex/temp";
    for (const QByteArray& f : {first, second}) {
        EXPECT_EQ(f.left(f.lastIndexOf('/')), temp);
        EXPECT_TRUE(QFile::decodeName(f.mid(f.lastIndexOf('/') + 1)).startsWith(sampleFolderPrefix()));
        struct stat st;
        // lstat does not follow links, so a link to a folder would fail the check below.
        ASSERT_EQ(::lstat(f.constData(), &st), 0) << "the earlier folder stays";
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_NE(first, second);
    // The pane went from b to the first folder and then to the second, so the history holds the
    // two it left.
    EXPECT_EQ(active->back(), (QList<QByteArray>{rig.path("b"), first})) << "both visits pushed history";
    EXPECT_EQ(other->current(), rig.path("a"));
    EXPECT_EQ(w.sampleDemoDir(), std::optional<QByteArray>(second));
    EXPECT_EQ(rig.defaults.value("sampleDemoRan"), true);
    EXPECT_TRUE(w.status().isEmpty());
}

TEST_F(SampleDemoStart, AFolderThatCannotBeMadeIsToldAndNothingCountsAsRun) {
    PaneState* pane = rig.singlePane(rig.mkdir("start"));
    const QByteArray before = pane->current();
    {
        testing_support::ScopedFsFaults faults;
        faults.calls().mkdirat = [](int fd, const char* path, unsigned mode) {
            // Only the sample folder itself fails; its parent folders are still made by the real
            // call.
            if (QFile::decodeName(path).contains(sampleFolderPrefix())) {
                errno = ENOSPC;
                return -1;
            }
            return testing_support::faults::gReal.mkdirat(fd, path, mode);
        };
        w.runSampleDemo();
    }
    // The status must carry the system's text for the same error the fault set.
    EXPECT_EQ(w.status(), Lq("无法创建示例文件夹：%@", posixMessage(ENOSPC)));
    EXPECT_EQ(pane->current(), before);
    EXPECT_TRUE(pane->back().isEmpty());
    EXPECT_FALSE(w.sampleDemoDir().has_value());
    EXPECT_FALSE(rig.defaults.contains("sampleDemoRan"));
}

}  // namespace
