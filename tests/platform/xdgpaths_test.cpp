// SPDX-License-Identifier: GPL-3.0-or-later
// XDG folders: read at every call, defaults for unset, empty and relative
// values, the user folders and the executable's location.
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/xdgpaths.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own new temporary folder, and HOME points to a path inside it, so the
// expected paths do not depend on the account that runs the tests. SetUp also unsets the XDG
// variables, because environment changes last for the whole process and would otherwise carry over
// from one test to the next. TearDown removes the folder but leaves the environment alone. A
// variable outside the SetUp list, such as TMPDIR, therefore has to be unset by the test that sets
// it.
class XdgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // string, and t holds the real name afterwards.
        std::string t = (fs::temp_directory_path() / "brindlex-xdg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        // Resolves symbolic links in the temporary path, so that comparisons with dir use its
        // canonical spelling.
        dir = fs::canonical(t);
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS"})
            ::unsetenv(v);
        ::setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(XdgTest, BaseFoldersAndTheirDefaults) {
    const fs::path home = dir / "home";
    EXPECT_EQ(platform::homeFolder(), home);
    EXPECT_EQ(platform::xdgDataHome(), home / ".local" / "share");
    EXPECT_EQ(platform::xdgConfigHome(), home / ".config");
    EXPECT_EQ(platform::xdgCacheHome(), home / ".cache");
    EXPECT_FALSE(platform::xdgRuntimeDir());
    EXPECT_EQ(platform::xdgDataDirs(), (std::vector<fs::path>{"/usr/local/share", "/usr/share"}));
    EXPECT_EQ(platform::appFolder(), home / ".local" / "share" / "Brindlex");

    struct Case {
        const char* value;
        bool taken;
    };
    // The absolute value must stay last: it remains set after the loop, and the two application
    // folder checks below build on it.
    for (const Case& c : {Case{"", false}, Case{"relative/dir", false}, Case{"/abs/data", true}}) {
        ::setenv("XDG_DATA_HOME", c.value, 1);
        ::setenv("XDG_CONFIG_HOME", c.value, 1);
        ::setenv("XDG_CACHE_HOME", c.value, 1);
        ::setenv("XDG_RUNTIME_DIR", c.value, 1);
        EXPECT_EQ(platform::xdgDataHome(), c.taken ? fs::path(c.value) : home / ".local" / "share") << c.value;
        EXPECT_EQ(platform::xdgConfigHome(), c.taken ? fs::path(c.value) : home / ".config") << c.value;
        EXPECT_EQ(platform::xdgCacheHome(), c.taken ? fs::path(c.value) : home / ".cache") << c.value;
        EXPECT_EQ(platform::xdgRuntimeDir().has_value(), c.taken) << c.value;
    }
    EXPECT_EQ(platform::appFolder(), fs::path("/abs/data/Brindlex"));
    EXPECT_EQ(platform::appConfigFolder(), fs::path("/abs/data/Brindlex"));
    ::setenv("XDG_DATA_DIRS", "/x:rel::/y", 1);
    // The value splits into "/x", "rel", an empty entry and "/y"; only the absolute entries are
    // kept, in their order.
    EXPECT_EQ(platform::xdgDataDirs(), (std::vector<fs::path>{"/x", "/y"}));

    // Without HOME the user database answers.
    ::unsetenv("HOME");
    EXPECT_TRUE(platform::homeFolder().is_absolute());
}

TEST_F(XdgTest, AppFolderIsCreatedPrivate) {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ASSERT_EQ(platform::ensureAppFolder(), 0);
    struct stat st;
    ASSERT_EQ(::stat((dir / "data" / "Brindlex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call finds the folder already there and must still report success.
    EXPECT_EQ(platform::ensureAppFolder(), 0);
}

TEST_F(XdgTest, UserFolders) {
    const fs::path home = dir / "home";
    // Nothing has created the home folder, so there is no user-dirs.dirs to read and the built-in
    // names apply. The key and the folder name can differ: DOWNLOAD gives "Downloads".
    EXPECT_EQ(platform::userFolder("DESKTOP"), home / "Desktop");
    EXPECT_EQ(platform::userFolder("DOWNLOAD"), home / "Downloads");
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    fs::create_directories(dir / "cfg");
    std::ofstream(dir / "cfg" / "user-dirs.dirs") << "# comment\n"
                                                      "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                                      "XDG_DOWNLOAD_DIR=\"/data/下载\"\n"
                                                      "XDG_MUSIC_DIR=\"$HOME/\"\n";
    EXPECT_EQ(platform::userFolder("DESKTOP"), home / "桌面");
    EXPECT_EQ(platform::userFolder("DOWNLOAD"), fs::path("/data/下载"));
    // The entry "$HOME/" must come out without its final slash, since fs::path treats "home/" and
    // "home" as different paths.
    EXPECT_EQ(platform::userFolder("MUSIC"), home);
    // The file has no DOCUMENTS line, so this key alone falls back to its default.
    EXPECT_EQ(platform::userFolder("DOCUMENTS"), home / "Documents");
}

TEST_F(XdgTest, PrivateTempFolder) {
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    fs::create_directories(dir / "run");
    auto t = platform::privateTempFolder();
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, dir / "run" / "brindlex" / "temp");
    struct stat st;
    ASSERT_EQ(::stat(t->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder others may enter is not used.
    fs::permissions(*t, fs::perms::all);
    ::setenv("TMPDIR", dir.c_str(), 1);
    // The runtime folder is still set, but its temp folder now has mode 0777, so the answer must
    // come from TMPDIR instead.
    auto fallback = platform::privateTempFolder();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->parent_path(), dir);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the rest of the name is left open.
    EXPECT_EQ(fallback->filename().string().rfind("brindlex-", 0), 0u);
    ::unsetenv("TMPDIR");
}

TEST_F(XdgTest, ExecutableLocation) {
    const fs::path exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_EQ(platform::executableFolder(), exe.parent_path());
    // The share folder sits beside the executable's folder: /a/bin/tool would give
    // /a/share/brindlex.
    EXPECT_EQ(platform::installedShareFolder(), (exe.parent_path().parent_path() / "share" / "brindlex"));
}
