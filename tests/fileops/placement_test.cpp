// SPDX-License-Identifier: GPL-3.0-or-later
// Free numbered names and the exclusive rename.
#include <cerrno>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "fileops/placement.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

class PlacementTest : public TempTree {};

TEST_F(PlacementTest, UniqueNames) {
    put(dir / "Report.pdf", "");
    put(dir / "Notes", "");
    put(dir / "x", "");
    put(dir / ".bashrc", "");
    struct Case {
        const char* name;
        std::set<QByteArray> avoiding;
        const char* expected;
    } cases[] = {
        {"free.txt", {}, "free.txt"},
        {"Report.pdf", {}, "Report 2.pdf"},
        {"Notes", {}, "Notes 2"},
        {".bashrc", {}, ".bashrc 2"},
        {"y", {"y"}, "y 2"},
        {"x", {"x 2"}, "x 3"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar 2.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileOps::uniqueURL(at(""), c.name, c.avoiding), QByteArray(c.expected)) << c.name;
    put(dir / "Report 2.pdf", "");
    EXPECT_EQ(FileOps::uniqueURL(bytes(dir), "Report.pdf"), at("Report 3.pdf"));
    // A name that is not UTF-8 keeps its bytes.
    QByteArray odd("caf\xe9.txt");
    put(dir / odd.toStdString(), "");
    EXPECT_EQ(FileOps::uniqueURL(bytes(dir), odd), bytes(dir) + "/caf\xe9 2.txt");
}

TEST_F(PlacementTest, ExclusiveRenameRefusesTakenNameAlsoWithoutKernelSupport) {
    for (bool emulate : {false, true}) {
        platform::resetFsSyscalls();
        if (emulate)
            platform::fsSyscalls().renameat2 = [](int, const char*, int, const char*, unsigned) -> int {
                errno = EINVAL;
                return -1;
            };
        put(dir / "a", "a");
        put(dir / "b", "b");
        OpStatus s = renameExclusive(at("a"), at("b"));
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error->isPosix(EEXIST));
        EXPECT_EQ(slurp(dir / "a"), "a");
        EXPECT_EQ(slurp(dir / "b"), "b");
    }
}

TEST_F(PlacementTest, AclStaysWithTheItem) {
    put(dir / "a", "a");
    if (std::system(("setfacl -m u:65534:r '" + (dir / "a").string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "setfacl unavailable";
    put(dir / "taken", "t");
    EXPECT_FALSE(renameKeepingACL(at("a"), at("taken")));
    EXPECT_GT(::lgetxattr((dir / "a").c_str(), "system.posix_acl_access", nullptr, 0), 0);
    EXPECT_TRUE(renameKeepingACL(at("a"), at("b")));
    EXPECT_GT(::lgetxattr((dir / "b").c_str(), "system.posix_acl_access", nullptr, 0), 0);
}

}  // namespace
