// SPDX-License-Identifier: GPL-3.0-or-later
// Sample folders: made new with mode 0700 in the private temporary folder,
// named by the interface language, never an existing name.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "brindlex/loc.h"
#include "onboarding/samples/samplefolder.h"
#include "syscallfaults.h"

namespace fs = std::filesystem;
using namespace brindlex;

namespace {

// Runs makeSampleFolder() on a real folder tree inside a fresh QTemporaryDir and reads the results
// back from disk. The fixture points XDG_RUNTIME_DIR at its own "run" folder, and each test then
// changes one condition: the language, the answer of mkdirat, the missing variable or the mode of
// an existing folder. The environment and Loc::shared() belong to the whole process, so TearDown
// has to put them back for the next test.
class SampleFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        runtime = fs::path(tmp.path().toStdString()) / "run";
        fs::create_directory(runtime);
        // create_directory leaves the mode to the umask, so it is set to 0700 outright; a folder
        // open to others would not count as private.
        fs::permissions(runtime, fs::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.native()));
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
        Loc::shared().refresh();
    }
    QTemporaryDir tmp;
    fs::path runtime;
};

TEST_F(SampleFolders, TheNameFollowsTheInterfaceLanguage) {
    // The "de" row expects the same prefix as "zh-Hans", so the Chinese name also serves a
    // language other than these two.
    struct Case {
        const char* language;
        QString prefix;
    } cases[] = {{"en", "Brindlex Sample-"}, {"zh-Hans", "Brindlex 示例-"}, {"de", "Brindlex 示例-"}};
    for (const Case& c : cases) {
        Loc::shared().installForRendering(c.language);
        EXPECT_EQ(sampleFolderPrefix(), c.prefix) << c.language;
        const SampleFolder made = makeSampleFolder();
        ASSERT_TRUE(made.ok()) << c.language;
        // The folder is kept as raw bytes; decodeName turns the last path part into a QString that
        // can be compared with the Chinese prefix.
        const QString name = QFile::decodeName(made.folder.mid(made.folder.lastIndexOf('/') + 1));
        // Anchored at both ends: the prefix, then exactly eight upper-case hex digits, as in
        // "Brindlex Sample-0A1B2C3D".
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(c.prefix) + "[0-9A-F]{8}$").match(name).hasMatch())
            << name.toStdString();
        EXPECT_EQ(fs::path(made.folder.toStdString()).parent_path(), runtime / "brindlex" / "temp");
        struct stat st;
        // lstat does not follow links, so a link in place of the folder would be judged by itself.
        ASSERT_EQ(::lstat(made.folder.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(SampleFolders, ANameThatExistsIsNeverUsed) {
    std::set<std::string> refused;
    {
        testing_support::ScopedFsFaults faults;
        // A static can be read by a lambda that captures nothing. It points at a local set, so it
        // is good only while this test runs.
        static std::set<std::string>* seen;
        seen = &refused;
        // The first two names drawn are taken already (somebody's folder or a
        // planted link); a third is made.
        faults.calls().mkdirat = [](int fd, const char* path, unsigned mode) {
            // The capital B singles out the sample folder itself; the lower-case "brindlex" parent
            // is still really made. The set counts distinct names, so retrying one refused name
            // would never get past this branch.
            if (seen->size() < 2 && std::string(path).find("Brindlex") != std::string::npos) {
                seen->insert(path);
                errno = EEXIST;
                return -1;
            }
            return testing_support::faults::gReal.mkdirat(fd, path, mode);
        };
        const SampleFolder made = makeSampleFolder();
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(refused.size(), 2u);
        EXPECT_FALSE(refused.count(made.folder.toStdString()));
    }
    // Two calls never share a folder.
    const SampleFolder first = makeSampleFolder();
    ASSERT_TRUE(first.ok());
    const SampleFolder second = makeSampleFolder();
    EXPECT_NE(first.folder, second.folder);
}

TEST_F(SampleFolders, WithoutARuntimeFolderOneProcessKeepsOnePrivateParent) {
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    const SampleFolder a = makeSampleFolder(), b = makeSampleFolder();
    ASSERT_TRUE(a.ok() && b.ok());
    const fs::path parent = fs::path(a.folder.toStdString()).parent_path();
    EXPECT_EQ(fs::path(b.folder.toStdString()).parent_path(), parent);
    EXPECT_EQ(parent.parent_path(), fs::path(tmp.path().toStdString()));
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(parent.filename().string().rfind("brindlex-", 0), 0u);
    struct stat st;
    ASSERT_EQ(::lstat(parent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SampleFolders, ARuntimeFolderThatIsNotPrivateIsNotUsed) {
    fs::create_directories(runtime / "brindlex" / "temp");
    // Only the innermost folder is opened to everyone; "run" stays at 0700, so its own mode is not
    // enough.
    fs::permissions(runtime / "brindlex" / "temp", fs::perms::all);
    qputenv("TMPDIR", tmp.path().toUtf8());
    const SampleFolder made = makeSampleFolder();
    ASSERT_TRUE(made.ok());
    EXPECT_NE(fs::path(made.folder.toStdString()).parent_path(), runtime / "brindlex" / "temp");
}

}  // namespace
