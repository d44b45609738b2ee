// SPDX-License-Identifier: GPL-3.0-or-later
// Typed locations on a temporary tree: trimming, quotes, file URLs with
// escapes (bytes, not UTF-8), tilde forms with an injected home, relative
// paths, backslash-escaped blanks, files and links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "navigation/typedpath.h"

using namespace brindlex;

namespace brindlex {
void PrintTo(const PathResolution& r, std::ostream* os) {
    *os << int(r.kind) << " folder=" << r.folder.toStdString() << " file=" << r.file.toStdString()
        << " url=" << r.url.toStdString();
}
}  // namespace brindlex

namespace {

class TypedPath : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QByteArray root = QFile::encodeName(QDir(tmp.path()).canonicalPath());
    QByteArray home = root + "/home";

    void SetUp() override {
        for (const char* d : {"/home/Downloads", "/home/Desktop", "/base/a", "/base/Documents", "/base/My Folder",
                              "/x", "/both/My Folder", "/both/My\\ Folder"})
            ASSERT_TRUE(QDir().mkpath(QFile::decodeName(root + d)));
        QFile f(QFile::decodeName(root + "/base/a.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(::symlink((root + "/x").constData(), (root + "/base/link").constData()), 0);
        const int fd = ::open((root + "/caf\xE9").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << "a file named with the Latin-1 byte 0xE9";
        ::close(fd);
    }
    void TearDown() override { ::unlink((root + "/caf\xE9").constData()); }
    PathResolution resolve(const QString& text, const QByteArray& base = {}) {
        return resolveTypedPath(text, base.isEmpty() ? root + "/base" : base, home);
    }
};

}  // namespace

TEST_F(TypedPath, Table) {
    const QString r = QFile::decodeName(root);
    using R = PathResolution;
    struct Case {
        QString text;
        PathResolution expected;
    } cases[] = {
        {"", R::nothing()},
        {" \n\t ", R::nothing()},
        {"\"\"", R::nothing()},
        {"''", R::nothing()},
        {"  " + r + "/x \n", R::toFolder(root + "/x")},
        {"'" + r + "/x'", R::toFolder(root + "/x")},
        {"\"" + r + "/x\"", R::toFolder(root + "/x")},
        {"\" " + r + "/x \"", R::notFoundAt(root + "/base/ " + root + "/x ")},
        {"'" + r + "/x\"", R::notFoundAt(root + "/base/'" + root + "/x\"")},
        {"\"", R::notFoundAt(root + "/base/\"")},
        {"file://" + r + "/base/My%20Folder", R::toFolder(root + "/base/My Folder")},
        {"file://" + r + "/caf%E9", R::toFile(root, root + "/caf\xE9")},
        {"~", R::toFolder(home)},
        {"~/Downloads", R::toFolder(home + "/Downloads")},
        {"Documents", R::toFolder(root + "/base/Documents")},
        {"../x", R::toFolder(root + "/x")},
        {".", R::toFolder(root + "/base")},
        {"My\\ Folder", R::toFolder(root + "/base/My Folder")},
        {r + "/both/My\\ Folder", R::toFolder(root + "/both/My\\ Folder")},
        {"Nope\\ Folder", R::notFoundAt(root + "/base/Nope\\ Folder")},
        {"a.txt", R::toFile(root + "/base", root + "/base/a.txt")},
        {"link", R::toFolder(root + "/base/link")},
        {"missing", R::notFoundAt(root + "/base/missing")},
        {"~nosuchuser-zz/x", R::notFoundAt(root + "/base/~nosuchuser-zz/x")},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.text), c.expected) << c.text.toStdString();
}

TEST_F(TypedPath, ExpansionAndNormalisation) {
    EXPECT_EQ(expandTypedPath("~root", "/b"), QByteArray("/root"));
    EXPECT_EQ(expandTypedPath("~root/x/../y", "/b"), QByteArray("/root/y"));
    EXPECT_EQ(expandTypedPath("../../..", "/b/c"), QByteArray("/"));
    EXPECT_EQ(normalizeTypedPath("'"), QByteArray("'"));
    EXPECT_EQ(normalizeTypedPath("http://host/x"), QByteArray("http://host/x"));
}
