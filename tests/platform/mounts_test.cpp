// SPDX-License-Identifier: GPL-3.0-or-later
// The mount table reader on a fixture file: escaped mount points, the
// fields of each line, a line that does not parse, and the live table.
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "platform/mounts.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace platform;

// Writes a small mountinfo file, lets readMountTable parse it and compares the entries, in file
// order, with a table of expected values. The folder is removed right after the read, so the later
// lookup of a file in it finds nothing and must give an empty table. The unescaping and the parser
// are then tried directly, and a last read without a path takes the running system's table.
TEST(MountTable, FixtureFileWithEscapedMountPoints) {
    const fs::path dir =
        testfiles::makeTempFolder((fs::temp_directory_path() / "bx-mounts-XXXXXX").string()).value();
    // The doubled backslashes put a literal \040 into the file, the octal code of a space. The
    // last line has two tags before its lone dash and the other mounts have one, so the fields
    // after the dash sit at no fixed column.
    testing_support::put(dir / "mountinfo",
                         "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
                         "40 22 8:17 / /media/u/USB\\040STICK rw,nosuid shared:9 - vfat /dev/sdb1 rw\n"
                         "not a mount at all\n"
                         "41 22 0:50 /sub /mnt/tab\\011line\\012back\\134slash ro,relatime - nfs4 server:/a\\040b ro\n"
                         "42 22 0:51 / /mnt/caf\\303\\251\\377 rw master:3 shared:4 - fuse.sshfs u@h:/ rw\n");
    const auto table = readMountTable(dir / "mountinfo");
    fs::remove_all(dir);
    // Five lines make four entries. A wrong count must stop the test here, because the loop below
    // indexes the table up to 3.
    ASSERT_EQ(table.size(), 4u);

    struct Case {
        const char* mountPoint;
        int id, parentId;
        unsigned major, minor;
        const char* root;
        const char* fsType;
        const char* source;
        bool readOnly;
    };
    const Case cases[] = {
        {"/", 22, 1, 8, 2, "/", "ext4", "/dev/sda2", false},
        {"/media/u/USB STICK", 40, 22, 8, 17, "/", "vfat", "/dev/sdb1", false},
        {"/mnt/tab\tline\nback\\slash", 41, 22, 0, 50, "/sub", "nfs4", "server:/a b", true},
        {"/mnt/caf\xc3\xa9\xff", 42, 22, 0, 51, "/", "fuse.sshfs", "u@h:/", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const MountEntry& e = table[i];
        EXPECT_EQ(e.mountPoint, c.mountPoint) << i;
        EXPECT_EQ(e.id, c.id) << i;
        EXPECT_EQ(e.parentId, c.parentId) << i;
        EXPECT_EQ(e.device, makedev(c.major, c.minor)) << i;
        EXPECT_EQ(e.root, c.root) << i;
        EXPECT_EQ(e.fsType, c.fsType) << i;
        EXPECT_EQ(e.source, c.source) << i;
        // The first line has errors=remount-ro and still counts as writable: the letters "ro"
        // inside another option do not make a mount read-only.
        EXPECT_EQ(e.readOnly, c.readOnly) << i;
    }
    EXPECT_EQ(table[0].options, "rw,relatime");
    EXPECT_EQ(table[0].superOptions, "rw,errors=remount-ro");
    EXPECT_EQ(unescapeMountField("a\\040b\\13"), "a b\\13") << "a cut escape stays as it is";

    EXPECT_TRUE(readMountTable(dir / "gone").empty());
    EXPECT_TRUE(parseMountInfo("").empty());
    bool root = false;
    for (const MountEntry& e : readMountTable()) root = root || e.mountPoint == "/";
    EXPECT_TRUE(root) << "the live table has the root";
}
