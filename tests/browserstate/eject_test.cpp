// SPDX-License-Identifier: GPL-3.0-or-later
// Ejecting a real volume: a loop-mounted ext4 image below /media/$USER (as
// root; skipped otherwise). Every pane inside it goes home without a history
// entry, background tabs included, and the volume is unmounted; a busy
// volume ends, after the fallbacks, in the failure text.
#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/display.h"
#include "common/loctext.h"
#include "platform/volumes.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

// The comparison is an exact string match, so point has to be spelled as the mount table lists it,
// without a trailing slash.
bool mounted(const std::string& point) {
    for (const platform::MountEntry& e : platform::readMountTable())
        if (e.mountPoint == point) return true;
    return false;
}

// A loop-mounted ext4 image, unmounted and removed when it goes away.
struct LoopVolume {
    std::string image, point;
    // Stays false on each way out of the constructor that did not end in a mounted volume; the
    // tests skip on it, since loop devices or mkfs.ext4 may be missing on the machine.
    bool ok = false;
    explicit LoopVolume(const std::string& name) {
        // mkstemp replaces the six X in place, so this has to be a writable array and not a string
        // literal.
        char tmpl[] = "/tmp/bx-eject-img-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        // image and point are still empty here. The destructor copes with that: no mount has an
        // empty mount point, and an empty image is not removed.
        if (fd < 0) return;
        ::close(fd);
        image = tmpl;
        point = "/media/" + platform::currentUserName() + "/" + name;
        std::filesystem::create_directories(point);
        const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1";
        // The steps stop at the first failure, so nothing is mounted from an image that could not
        // be formatted. The exit status of mount is not enough: the mount table has to list the
        // point as well.
        ok = std::system(make.c_str()) == 0 &&
             std::system(("mount -o loop '" + image + "' '" + point + "' >/dev/null 2>&1").c_str()) == 0 && mounted(point);
        // Made after the mount, so the folders lie in the volume and not in the directory
        // underneath it.
        if (ok) std::filesystem::create_directories(point + "/sub/deeper");
    }
    ~LoopVolume() {
        // Four plain unmounts, then a fifth with MNT_DETACH, which takes even a busy volume out of
        // the tree. After a successful eject the loop does not run at all.
        for (int i = 0; i < 5 && mounted(point); ++i) ::umount2(point.c_str(), i < 4 ? 0 : MNT_DETACH);
        std::error_code ec;
        // remove takes away only an empty directory, so if the volume were still mounted this
        // would fail into ec and leave its contents alone.
        std::filesystem::remove(point, ec);
        if (!image.empty()) std::filesystem::remove(image, ec);
    }
};

}  // namespace

TEST(Eject, PanesGoHomeAndTheVolumeIsUnmounted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to loop-mount an ext4 image";
    LoopVolume v("bx-eject-" + std::to_string(::getpid()));
    if (!v.ok) GTEST_SKIP() << "could not loop-mount an ext4 image (no loop devices or mkfs.ext4)";
    const QByteArray point = QByteArray::fromStdString(v.point);
    Rig rig;
    rig.windowServices->mountedVolumes = [] { return VolumeEvents::shownMountPoints(); };
    PaneState* shown = rig.singlePane(point + "/sub");
    PanePtr background = rig.window->makePane(point + "/sub/deeper");
    PanePtr outside = rig.window->makePane(rig.mkdir("elsewhere"));
    // The slots are changed in a copy and handed back with setPaneSlots. Both new panes go behind
    // the shown one, which makes them background tabs.
    QList<PaneSlot> all = rig.window->paneSlots();
    all[0].tabs.append(background);
    all[0].tabs.append(outside);
    rig.window->setPaneSlots(all);
    rig.window->refreshVolumes();
    EXPECT_TRUE(rig.window->volumes().contains(point)) << "shown among the volumes";
    const QList<QByteArray> backBefore = shown->back();

    // Has to exist before eject is called, or the first text would be missed.
    const StatusTexts texts(*rig.window);
    rig.window->eject(point);
    const QByteArray home = rig.path("home");
    // No wait comes before these checks: the panes must have moved by the time eject returns,
    // while the unmount itself is waited for further down.
    EXPECT_EQ(shown->current(), home);
    EXPECT_EQ(background->current(), home) << "background tabs too";
    EXPECT_NE(outside->current(), home);
    EXPECT_EQ(shown->back(), backBefore) << "no history entry";
    EXPECT_TRUE(background->back().isEmpty());
    EXPECT_EQ(shown->watcher(), nullptr);
    const QString name = folderDisplayName(point);
    // The second text marks the end of the eject, so the mount table is looked at only after it.
    ASSERT_TRUE(waitUntil([&] { return texts.seen.size() >= 2; }, 30000)) << texts.seen.join(" | ").toStdString();
    EXPECT_EQ(texts.seen, QStringList({Lq("正在推出 %@…", name), Lq("已推出 %@", name)}));
    EXPECT_FALSE(mounted(v.point));
    EXPECT_FALSE(rig.window->volumes().contains(point));
}

TEST(Eject, ABusyVolumeEndsInTheFailureText) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to loop-mount an ext4 image";
    LoopVolume v("bx-eject-busy-" + std::to_string(::getpid()));
    if (!v.ok) GTEST_SKIP() << "could not loop-mount an ext4 image (no loop devices or mkfs.ext4)";
    // A process with its working directory in the volume keeps it busy, so a plain unmount fails
    // with EBUSY. The fork comes before the rig is built, so the child has no copy of it.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // _exit runs no destructors. A normal return in the child would run its copy of
        // ~LoopVolume and unmount the volume under the parent.
        if (::chdir(v.point.c_str()) != 0) _exit(1);
        ::pause();
        _exit(0);
    }
    ::usleep(100000);
    Rig rig;
    rig.singlePane(rig.mkdir("x"));
    const QByteArray point = QByteArray::fromStdString(v.point);
    const StatusTexts texts(*rig.window);
    rig.window->eject(point);
    const QString name = folderDisplayName(point);
    // The outcome is kept and asserted only after the child is gone. A failing ASSERT returns from
    // the test at once, which would leave the child running and the volume busy for ~LoopVolume.
    const bool ended = waitUntil([&] { return texts.seen.size() >= 2; }, 60000);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(ended) << texts.seen.join(" | ").toStdString();
    EXPECT_EQ(texts.seen, QStringList({Lq("正在推出 %@…", name), Lq("无法推出 %@（可能仍有文件被占用）", name)}));
}

// Without a real volume (the window's unmount hook stands in): the panes
// leave at once, and the two texts follow in order from the network pool.
TEST(Eject, TheTextsFollowTheUnmountInOrder) {
    for (const bool unmounted : {true, false}) {
        Rig rig;
        const QByteArray volume = rig.mkdir("volume");
        // The flag is captured by value, so the hook does not depend on the loop variable when the
        // pool calls it.
        rig.windowServices->unmountVolume = [unmounted](const QByteArray&) { return unmounted; };
        PaneState* shown = rig.singlePane(rig.mkdir("volume/inside"));
        const StatusTexts texts(*rig.window);
        rig.window->eject(volume);
        EXPECT_EQ(shown->current(), rig.path("home")) << "the pane leaves before the pool answers";
        const QString name = folderDisplayName(volume);
        ASSERT_TRUE(waitUntil([&] { return texts.seen.size() >= 2; }));
        EXPECT_EQ(texts.seen, QStringList({Lq("正在推出 %@…", name),
                                           unmounted ? Lq("已推出 %@", name) : Lq("无法推出 %@（可能仍有文件被占用）", name)}));
    }
}
