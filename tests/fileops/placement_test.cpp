// SPDX-License-Identifier: GPL-3.0-or-later
// Free numbered names and the exclusive rename.
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "fileops/placement.h"
#include "fileops/planning.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

// Checks how an item gets a place without replacing another: picking a free numbered name, and
// renaming so that a taken target is refused. The names are tried against real files put into the
// fixture's folder and against a set of names to avoid. The renames run on real files too, once
// with the system call replaced by a failing stub, and the files are looked at afterwards to see
// that a refusal left them as they were.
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
    // With a set to avoid, uniqueURL returns the bare name; the two-argument form below returns
    // the full path. A name in the set counts as taken like one on disk: "x" exists and "x 2" is
    // avoided, so the answer is "x 3". The number goes before the last extension, and a leading
    // dot starts no extension.
    for (const auto& c : cases)
        EXPECT_EQ(FileOps::uniqueURL(at(""), c.name, c.avoiding), QByteArray(c.expected)) << c.name;
    put(dir / "Report 2.pdf", "");
    EXPECT_EQ(FileOps::uniqueURL(bytes(dir), "Report.pdf"), at("Report 3.pdf"));
    // A name that is not UTF-8 keeps its bytes.
    QByteArray odd("caf\xe9.txt");
    // A lone 0xE9 byte is not valid UTF-8, so passing the name through a QString would lose it.
    put(dir / odd.toStdString(), "");
    EXPECT_EQ(FileOps::uniqueURL(bytes(dir), odd), bytes(dir) + "/caf\xe9 2.txt");
}

// Every name the engine makes for a long name can be made: a free "name 2"
// (keep both, a batch rename's clash), a copy's "副本" name. The stem is
// shortened at a character boundary and the number and extension kept.
TEST_F(PlacementTest, MadeNamesOfLongNamesFitNameMax) {
    // 249 bytes plus "ab.txt" is exactly 255, the NAME_MAX limit, so adding " 2" forces the stem
    // to lose two bytes. With ".txt" the name has 253 bytes: " 2" still fits, but " 10" makes 256
    // and costs a whole three-byte character.
    QByteArray han;
    for (int i = 0; i < 83; ++i) han += "\xe6\x96\x87";  // 249 bytes
    struct Case {
        const char* what;
        QByteArray name;
        std::function<QByteArray(const QByteArray&)> make;
        const char* ending;
    } cases[] = {
        {"keep both of 83 Han + ab.txt", han + "ab.txt", [&](const QByteArray& n) { return FileOps::uniqueURL(at(""), n, {}); },
         " 2.txt"},
        {"keep both, tenth", han + ".txt",
         [&](const QByteArray& n) {
             // The plain name is on disk, so the eight calls yield 2 to 9, each blocked for the
             // next by the set. The last call then needs a two-digit number.
             std::set<QByteArray> taken;
             for (int k = 2; k < 10; ++k) taken.insert(FileOps::uniqueURL(at(""), n, taken));
             return FileOps::uniqueURL(at(""), n, taken);
         },
         " 10.txt"},
        {"a copy of 83 Han + .txt", han + ".txt",
         [&](const QByteArray& n) {
             std::set<QByteArray> taken;
             return FileOps::duplicateName(at(n.toStdString()), std::nullopt, taken);
         },
         " 副本.txt"},
        {"a name that is not UTF-8", QByteArray(251, '\xe9') + ".txt",
         [&](const QByteArray& n) { return FileOps::uniqueURL(at(""), n, {}); }, " 2.txt"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty folder that holds just its own long name, so that name
        // clashes and nothing left by an earlier case shifts the number.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        put(dir / c.name.toStdString(), "taken");
        const QByteArray made = c.make(c.name);
        EXPECT_LE(made.size(), NAME_MAX) << c.what;
        EXPECT_TRUE(made.endsWith(c.ending)) << c.what << ": " << made.toStdString();
        const QByteArray stem = made.left(made.size() - qsizetype(strlen(c.ending)));
        EXPECT_TRUE(c.name.startsWith(stem)) << c.what;
        // The name of 0xE9 bytes has no characters to cut between, so the multiple-of-three check
        // is limited to the Han names.
        if (c.name.startsWith(han)) {
            EXPECT_EQ(stem.size() % 3, 0) << c.what << ": cut inside a character";
        }
        put(dir / made.toStdString(), "made");  // the name can be made
        EXPECT_EQ(slurp(dir / made.toStdString()), "made") << c.what;
    }
}

TEST_F(PlacementTest, ExclusiveRenameRefusesTakenNameAlsoWithoutKernelSupport) {
    for (bool emulate : {false, true}) {
        platform::resetFsSyscalls();
        // EINVAL is what renameat2 gives when the file system does not support the flag. The
        // second round therefore has to refuse the taken name by another route, with the same
        // EEXIST.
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
    // With a zero size lgetxattr returns the length of the value, or -1 when the attribute is
    // missing. A positive result after the refused rename shows that the source still has its ACL.
    EXPECT_GT(::lgetxattr((dir / "a").c_str(), "system.posix_acl_access", nullptr, 0), 0);
    EXPECT_TRUE(renameKeepingACL(at("a"), at("b")));
    EXPECT_GT(::lgetxattr((dir / "b").c_str(), "system.posix_acl_access", nullptr, 0), 0);
}

}  // namespace
