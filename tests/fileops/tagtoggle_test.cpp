// SPDX-License-Identifier: GPL-3.0-or-later
// Toggling a tag: the list arithmetic, and on a disk folder with user
// attributes (below the working folder: tmpfs may have none) the stored
// value as getfattr reads it, a symbolic link and injected errors failing
// only their own item, and a list that cannot be read left alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "fileops/tagtoggle.h"
#include "platform/xattr.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

using Tags = std::vector<std::string>;

TEST(ToggledTags, Table) {
    struct Case {
        Tags before;
        std::string tag;
        Tags after;
    } cases[] = {
        {{"A", "B", "A"}, "A", {"B"}},
        {{"A", "B", "A"}, "C", {"A", "B", "A", "C"}},
        {{}, "A", {"A"}},
        {{"A"}, "A", {}},
        {{"红", "a"}, "A", {"红", "a", "A"}},  // names compare exactly
    };
    for (const Case& c : cases) EXPECT_EQ(toggledTags(c.before, c.tag), c.after) << c.tag;
}

class TagToggle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(disk.isValid());
        dir = fs::canonical(disk.path().toStdString());
        put(dir / "probe", "");
        if (::lsetxattr((dir / "probe").c_str(), "user.test", "1", 1, 0) != 0)
            GTEST_SKIP() << "no user attributes on " << dir << ": " << std::strerror(errno);
    }
    void TearDown() override { platform::resetXattrSyscalls(); }

    QByteArray at(const std::string& name) const { return bytes(dir / name); }
    std::string stored(const std::string& name) const {
        QProcess p;
        p.start("getfattr", {"--only-values", "-n", "user.xdg.tags", QString::fromStdString((dir / name).string())});
        p.waitForFinished(10000);
        return p.exitCode() == 0 ? p.readAllStandardOutput().toStdString() : "<none>";
    }
    void setStored(const std::string& name, const std::string& value) const {
        ASSERT_EQ(::lsetxattr((dir / name).c_str(), "user.xdg.tags", value.data(), value.size(), 0), 0);
    }

    QTemporaryDir disk{QDir::currentPath() + "/tags-XXXXXX"};
    fs::path dir;
};

TEST_F(TagToggle, StoredListsAfterAToggle) {
    put(dir / "abA", "");
    setStored("abA", "A,B,A");
    put(dir / "plain", "");
    put(dir / "odd", "");
    setStored("odd", "caf\xe9,A");  // a name that is not UTF-8 stays as it is
    TagToggleResult r = toggleTag("A", {at("abA"), at("plain"), at("odd")});
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(stored("abA"), "B");
    EXPECT_EQ(stored("plain"), "A");
    EXPECT_EQ(stored("odd"), "caf\xe9");
    ASSERT_EQ(r.actions.size(), 3u);
    EXPECT_EQ(r.actions[0].kind, UndoKind::tags);
    EXPECT_EQ(r.actions[0].from, at("abA"));
    EXPECT_EQ(r.actions[0].to, at("abA"));
    EXPECT_EQ(r.actions[0].tagsBefore, (QStringList{"A", "B", "A"}));
    EXPECT_EQ(r.actions[0].tagsAfter, (QStringList{"B"}));
    EXPECT_EQ(r.actions[1].tagsBefore, QStringList());
    // Toggling the last tag off removes the attribute.
    toggleTag("A", {at("plain")});
    EXPECT_EQ(stored("plain"), "<none>");
}

TEST_F(TagToggle, FailuresStayWithTheirItem) {
    put(dir / "a", "");
    put(dir / "b", "");
    put(dir / "c", "");
    setStored("c", "keep");
    fs::create_symlink(dir / "a", dir / "link");
    // Writes to "b" fail as on a volume without attributes; reads of "c" fail.
    static platform::XattrSyscalls real;
    real = platform::xattrSyscalls();
    platform::xattrSyscalls().lsetxattr = [](const char* p, const char* n, const void* v, size_t s, int f) -> int {
        if (std::strcmp(std::strrchr(p, '/'), "/b") == 0) {
            errno = ENOTSUP;
            return -1;
        }
        return real.lsetxattr(p, n, v, s, f);
    };
    platform::xattrSyscalls().lgetxattr = [](const char* p, const char* n, void* v, size_t s) -> ssize_t {
        if (std::strcmp(std::strrchr(p, '/'), "/c") == 0) {
            errno = EIO;
            return -1;
        }
        return real.lgetxattr(p, n, v, s);
    };
    TagToggleResult r = toggleTag("A", {at("link"), at("a"), at("b"), at("c"), at("missing")});
    platform::resetXattrSyscalls();
    ASSERT_EQ(r.actions.size(), 1u);
    EXPECT_EQ(r.actions[0].to, at("a"));
    EXPECT_EQ(stored("a"), "A");
    EXPECT_EQ(stored("b"), "<none>");
    EXPECT_EQ(stored("c"), "keep");
    ASSERT_EQ(r.failures.size(), 4u);
    const QString unsupported = QStringLiteral("这个项目不能带标签（文件系统或项目类型不支持）");
    EXPECT_EQ(r.failures[0].url, at("link"));
    EXPECT_EQ(r.failures[0].reason, unsupported);
    EXPECT_EQ(r.failures[1].url, at("b"));
    EXPECT_EQ(r.failures[1].reason, unsupported);
    EXPECT_EQ(r.failures[2].reason, posixMessage(EIO));
    EXPECT_EQ(r.failures[3].reason, posixMessage(ENOENT));
    for (const FileFailure& f : r.failures) EXPECT_TRUE(f.retryable);
    // A name the attribute cannot hold fails each item without a write.
    TagToggleResult comma = toggleTag("x,y", {at("a")});
    ASSERT_EQ(comma.failures.size(), 1u);
    EXPECT_EQ(stored("a"), "A");
}

}  // namespace
