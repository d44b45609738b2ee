// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes (mount table, filtering, locality), the free-space caption and
// path keys.
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <gtest/gtest.h>

#include "brindlex/loc.h"
#include "browser/freespace.h"
#include "helpers.h"
#include "platform/defaults.h"
#include "platform/volumes.h"
#include "browser/pathkey.h"

using namespace brindlex;
using testing_support::TempDir;

namespace {

// Checks the volume, free-space and path-key code against fixed input where it can: a hand-written
// mount table, tables of cases, and small files and links in a TempDir. Two tests share the mount
// table and pick entries by position, so its line order matters to both. The checks that touch the
// running machine ask only for what holds on it at any time, such as some mount containing
// /usr/bin.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Parsed entries keep this order from index 0, so the USB stick is entry 5 and the Back\slash
// mount entry 11; a line inserted earlier shifts the indexes used below. The doubled backslashes
// put a literal \040 or \134 in the text, as the kernel writes them.
const char* kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid shared:6 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8g\n"
    "26 22 0:23 / /run rw,nosuid shared:3 - tmpfs tmpfs rw\n"
    "40 22 8:17 / /media/brindlex-test/USB\\040STICK rw,nosuid shared:9 - vfat /dev/sdb1 rw\n"
    "41 22 0:50 / /mnt/nas rw,relatime shared:10 - nfs4 server:/export ro\n"
    "42 22 0:51 / /media/brindlex-test/ram rw shared:11 - tmpfs tmpfs rw\n"
    "43 26 0:52 / /run/user/1000/gvfs rw,nosuid shared:12 - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "44 22 7:1 / /snap/core/1 ro,nodev shared:13 - squashfs /dev/loop1 ro\n"
    "45 22 0:53 / /mnt/ssh rw shared:14 - fuse.sshfs u@h:/ rw\n"
    "46 22 8:33 /sub /media/brindlex-test/Back\\134slash ro,relatime shared:15 - ext4 /dev/sdc1 rw\n"
    "47 22 8:49 / /media/usb0 rw,nosuid shared:16 - vfat /dev/sdd1 rw\n"
    "48 22 0:54 / /media/usb0/proc rw shared:17 - proc proc rw\n"
    "49 22 8:65 / /srv/media/x rw shared:18 - ext4 /dev/sde1 rw\n"
    "this line is not a mount\n";

}  // namespace

TEST(Volumes, MountInfoParsingWithEscapes) {
    auto table = platform::parseMountInfo(kMountInfo);
    // The text has 16 lines; the last is skipped without spoiling the 15 before it.
    ASSERT_EQ(table.size(), 15u);
    EXPECT_EQ(table[0].mountPoint, "/");
    EXPECT_EQ(table[0].fsType, "ext4");
    EXPECT_EQ(table[5].mountPoint, "/media/brindlex-test/USB STICK");
    EXPECT_EQ(table[5].source, "/dev/sdb1");
    EXPECT_EQ(table[11].mountPoint, "/media/brindlex-test/Back\\slash");
    EXPECT_EQ(table[11].root, "/sub");
    // Entry 11 is ro in its mount options but rw in the options after the file system type, so the
    // mount's own ro is enough.
    EXPECT_TRUE(table[11].readOnly);
    EXPECT_FALSE(table[0].readOnly);
    // Three octal digits make one byte: \011 is 9, a tab, and \040 is 32, a space.
    EXPECT_EQ(platform::unescapeMountField("a\\011b\\012c\\040d"), "a\tb\nc d");
    // Only two digits follow the backslash, so the text stays as it is.
    EXPECT_EQ(platform::unescapeMountField("trailing\\04"), "trailing\\04");
}

TEST(Volumes, ShownVolumesAndLocality) {
    auto table = platform::parseMountInfo(kMountInfo);
    auto shown = platform::shownVolumes(table);
    std::vector<std::string> points;
    for (const auto& v : shown) points.push_back(v.mountPoint.native());
    // Table order is kept. The type alone does not decide: tmpfs is left out at /run but shown
    // under /media. Nor does the place alone: proc under /media/usb0 is left out, and so is the
    // ext4 disk at /srv/media/x.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/media/brindlex-test/USB STICK", "/mnt/nas",
                                                "/media/brindlex-test/ram", "/mnt/ssh",
                                                "/media/brindlex-test/Back\\slash", "/media/usb0"}));
    // These indexes count the filtered list, where 2 is the nfs4 mount and 4 the sshfs one.
    EXPECT_TRUE(shown[0].isRoot);
    EXPECT_TRUE(shown[2].isNetwork);
    EXPECT_TRUE(shown[4].isNetwork);
    EXPECT_FALSE(shown[1].isNetwork);

    EXPECT_TRUE(platform::isNetworkPath(table, "/mnt/nas/projects/x"));
    // Mount points match by whole path components: /mnt/nas is a string prefix of /mnt/nasty but
    // does not contain it, so the local root answers.
    EXPECT_FALSE(platform::isNetworkPath(table, "/mnt/nasty"));
    EXPECT_FALSE(platform::isNetworkPath(table, "/home/u"));
    // Both / and the stick contain this path; the deeper mount has to win.
    auto m = platform::mountContaining(table, "/media/brindlex-test/USB STICK/photos");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->fsType, "vfat");
    auto byDev = platform::mountForDevice(table, makedev(0, 50));
    ASSERT_TRUE(byDev);
    EXPECT_EQ(byDev->mountPoint, "/mnt/nas");
    EXPECT_TRUE(platform::isPseudoFileSystem("overlay"));
    EXPECT_FALSE(platform::isPseudoFileSystem("btrfs"));
}

TEST(Volumes, RealMountTableHasTheRoot) {
    auto table = platform::readMountTable();
    ASSERT_FALSE(table.empty());
    EXPECT_TRUE(platform::mountContaining(table, "/usr/bin"));
}

TEST(Volumes, MountMonitorOpensTheMountTable) {
    platform::MountMonitor live([] {});
    EXPECT_TRUE(live.active());
    // The machine's own table may change at any moment (other programs and
    // tests mount things), so the quiet case watches a private copy of it.
    TempDir dir;
    // Written before the monitor opens it, so that this write cannot count as a change.
    testing_support::writeFile(dir / "mountinfo", testing_support::readFile("/proc/self/mountinfo"));
    int calls = 0;
    platform::MountMonitor quiet([&] { ++calls; }, (dir / "mountinfo").string());
    EXPECT_TRUE(quiet.active());
    platform::MountMonitor none([&] { ++calls; }, "/no/such/mountinfo");
    EXPECT_FALSE(none.active());
    // Gives a stray notification time to arrive before the count is checked.
    testing_support::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0) << "no change, no call";
}

TEST(FreeSpace, CaptionOfAFolderAndOfAVanishedOne) {
    TempDir dir;
    struct statvfs s;
    ASSERT_EQ(::statvfs(dir.path().c_str(), &s), 0);
    QString caption = freeSpaceCaption(dir.bytes());
    EXPECT_TRUE(caption.endsWith(q(L(" 可用")))) << caption.toStdString();
    // The suffix begins with a space, so a caption that lost its amount would still pass the check
    // above but fail here.
    EXPECT_FALSE(caption.startsWith(' '));
    // The caption does not fall back to the existing parent's free space.
    EXPECT_EQ(freeSpaceCaption(testing_support::bytesOf(dir / "gone" / "deeper")), QString());
    EXPECT_EQ(freeSpaceCaption(QByteArray()), QString());
}

TEST(Display, PathKeys) {
    // The /private prefix goes only when var, etc or tmp follows as a whole component, so
    // /private/var2/x keeps it. A trailing slash survives.
    struct Case {
        const char* in;
        const char* key;
    } cases[] = {
        {"/private/var/folders/ab/T/x", "/var/folders/ab/T/x"},
        {"/private/etc", "/etc"},
        {"/private/tmp", "/tmp"},
        {"/private/tmp/", "/tmp/"},
        {"/private/var2/x", "/private/var2/x"},
        {"/private", "/private"},
        {"/private/", "/private/"},
        {"/private/Users/x", "/private/Users/x"},
        {"/var/x", "/var/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathKey(QByteArray(c.in)), QByteArray(c.key)) << c.in;
        EXPECT_EQ(pathKey(QString::fromUtf8(c.in)), QString::fromUtf8(c.key)) << c.in;
    }
}


// A volume without a label has no name of its own: the sidebar then shows
// the folder's display name ("系统磁盘" for the root), not a path piece.
TEST(Volumes, UnlabelledVolumeHasNoLabel) {
    EXPECT_EQ(platform::volumeLabel("/proc"), QString());
    EXPECT_EQ(platform::volumeLabel("/proc/self"), QString());
}

TEST(Volumes, UdevLabelEscapes) {
    // An escape is \x and two hex digits in either case, so \x2f gives a slash. Malformed or
    // cut-off escapes and non-ASCII bytes pass through unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"USB\\x20STICK", "USB STICK"},
        {"a\\x2fb", "a/b"},
        {"\\x5C", "\\"},
        {"bad\\xZZ", "bad\\xZZ"},
        {"cut\\x2", "cut\\x2"},
        {"plain", "plain"},
        {"\xE5\x8D\xB7", "\xE5\x8D\xB7"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::unescapeUdevName(c.in), c.out) << c.in;
}

// A labels folder of links to device nodes; /dev/null stands in for a disk.
TEST(Volumes, LabelsComeFromOneListingByDeviceOrNode) {
    TempDir dir;
    const auto folder = dir / "by-label";
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink("/dev/null", folder / "My\\x20Disk");
    // A link whose target is missing must not keep the other label from being found.
    std::filesystem::create_symlink(dir / "gone", folder / "Dangling");
    const platform::VolumeLabels labels(folder);

    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    platform::MountEntry byNumber;
    // st_rdev is the number of the device the node stands for; st_dev would name the file system
    // holding the node.
    byNumber.device = null.st_rdev;
    // This source matches no link, so only the device number can find the label.
    byNumber.source = "/dev/whatever";
    EXPECT_EQ(labels.labelFor(byNumber), "My Disk");

    platform::MountEntry byNode;  // another device number, as btrfs shows
    // No link leads to 0:99, so the label has to come through the source node.
    byNode.device = makedev(0, 99);
    byNode.source = "/dev/null";
    EXPECT_EQ(labels.labelFor(byNode), "My Disk");

    platform::MountEntry share;
    share.device = makedev(0, 98);
    share.source = "server:/dev/null";
    EXPECT_EQ(labels.labelFor(share), "") << "a network source is never resolved";

    // The same entry found its label above, so the empty result comes from the absent folder.
    EXPECT_EQ(platform::VolumeLabels(dir / "missing").labelFor(byNumber), "") << "no udev: no labels";
}
