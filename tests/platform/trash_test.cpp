// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop Trash: trashing into the home and topdir trashes, origins,
// putting back, emptying without following links, and what `gio trash`
// makes of our items.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testfiles.h"

#include "platform/fs.h"
#include "platform/text.h"
#include "platform/trash.h"
#include "syscallfaults.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

using testfiles::put;
using testfiles::slurp;

using testfiles::capture;

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "brindlex-trash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = fs::canonical(t);
        const char* old = std::getenv("XDG_DATA_HOME");
        savedData = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        fs::create_directories(dir / "work");
    }
    void TearDown() override {
        if (savedData)
            ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir);
    }
    fs::path dir;
    std::optional<std::string> savedData;
};

TEST_F(TrashTest, HomeTrashRecordsOriginAndPutsBack) {
    fs::path item = dir / "work" / "报告 one%.txt";
    put(item, "report");
    TrashResult r = trashItem(item);
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.trashed, dir / "data" / "Trash" / "files" / "报告 one%.txt");
    EXPECT_FALSE(fs::exists(item));
    std::string info = slurp(dir / "data" / "Trash" / "info" / "报告 one%.txt.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
    EXPECT_NE(info.find("%E6%8A%A5%E5%91%8A%20one%25.txt\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat((dir / "data" / "Trash").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(isInsideTrash(r.trashed));
    EXPECT_FALSE(isInsideTrash(item));
    ASSERT_EQ(originOf(r.trashed), item);

    // A second item of the same name gets the next free name.
    put(item, "second");
    TrashResult again = trashItem(item);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.trashed.filename(), "报告 one% 2.txt");

    // Putting back needs a free origin and removes the info file.
    put(item, "occupier");
    EXPECT_EQ(putBack(r.trashed).err, EEXIST);
    EXPECT_TRUE(fs::exists(r.trashed));
    fs::remove(item);
    ASSERT_TRUE(putBack(r.trashed).ok());
    EXPECT_EQ(slurp(item), "report");
    EXPECT_FALSE(fs::exists(dir / "data" / "Trash" / "info" / "报告 one%.txt.trashinfo"));
}

// A name that is not UTF-8 keeps its bytes through the info file.
TEST_F(TrashTest, NameThatIsNotUtf8) {
    fs::path item = dir / "work" / std::string("caf\xe9 #1");
    put(item, "bytes");
    TrashResult r = trashItem(item);
    ASSERT_TRUE(r.ok()) << r.err;
    std::string info = slurp(homeTrash().info() / (r.trashed.filename().string() + ".trashinfo"));
    EXPECT_NE(info.find("caf%E9%20%231\n"), std::string::npos) << info;
    EXPECT_EQ(originOf(r.trashed), item);
    ASSERT_TRUE(putBack(r.trashed).ok());
    EXPECT_EQ(slurp(item), "bytes");
}

TEST_F(TrashTest, FailedRenameLeavesNoInfoFile) {
    put(dir / "work" / "a", "a");
    {
        testing_support::ScopedFsFaults faults;
        faults.calls().renameat2 = [](int, const char*, int, const char*, unsigned) -> int {
            errno = EACCES;
            return -1;
        };
        EXPECT_EQ(trashItem(dir / "work" / "a").err, EACCES);
    }
    EXPECT_TRUE(fs::exists(dir / "work" / "a"));
    EXPECT_TRUE(fs::is_empty(dir / "data" / "Trash" / "info"));
}

TEST_F(TrashTest, EmptyingNeverFollowsAPlantedLink) {
    fs::create_directories(dir / "outside");
    put(dir / "outside" / "keep", "keep");
    fs::create_directories(dir / "work" / "folder" / "inner");
    put(dir / "work" / "folder" / "inner" / "f", "f");
    ASSERT_TRUE(trashItem(dir / "work" / "folder").ok());
    TrashFolder home = homeTrash();
    fs::create_symlink(dir / "outside", home.files() / "planted");
    fs::create_symlink(dir / "outside", home.files() / "folder" / "inner" / "deeplink");
    put(home.info() / "orphan.trashinfo", "[Trash Info]\nPath=/x\n");
    EmptyResult r = emptyTrash(home);
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_TRUE(fs::is_empty(home.files()));
    EXPECT_TRUE(fs::is_empty(home.info()));
    EXPECT_EQ(slurp(dir / "outside" / "keep"), "keep");
}

// The topdir trash of a second volume: /dev/shm here. One test, so that no
// two of ours touch /dev/shm/.Trash at once.
TEST_F(TrashTest, SecondVolumeUsesItsTopdirTrash) {
    struct stat shm, tmp;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "/dev/shm is not a second volume here";
    std::string uid = std::to_string(::geteuid());
    fs::path own = fs::path("/dev/shm") / (".Trash-" + uid);
    fs::path shared = "/dev/shm/.Trash";
    if (fs::exists(fs::symlink_status(shared))) GTEST_SKIP() << "/dev/shm/.Trash exists already";
    const bool ownExisted = fs::exists(fs::symlink_status(own));  // someone's trash: never removed here
    std::string t = "/dev/shm/brindlex-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    fs::path work = t;
    put(work / "x.txt", "x");
    ASSERT_EQ(topdirOf(work / "x.txt"), fs::path("/dev/shm"));

    // A .Trash that is a link is passed over: .Trash-$uid is used.
    fs::create_symlink(dir, shared);
    TrashResult r = trashItem(work / "x.txt");
    fs::remove(shared);
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.trashed.parent_path(), own / "files");
    std::string info = slurp(own / "info" / (r.trashed.filename().string() + ".trashinfo"));
    // Relative to the topdir.
    EXPECT_NE(info.find("\nPath=" + work.filename().string() + "/x.txt\n"), std::string::npos) << info;
    EXPECT_EQ(originOf(r.trashed), work / "x.txt");
    ASSERT_TRUE(putBack(r.trashed).ok());
    EXPECT_TRUE(fs::exists(work / "x.txt"));

    // A real .Trash without the sticky bit is passed over too; with it,
    // .Trash/$uid is used.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    r = trashItem(work / "x.txt");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.trashed.parent_path(), own / "files");
    ASSERT_TRUE(putBack(r.trashed).ok());
    ::chmod(shared.c_str(), 01777);
    r = trashItem(work / "x.txt");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.trashed.parent_path(), shared / uid / "files");
    EXPECT_TRUE(isInsideTrash(r.trashed));
    EXPECT_EQ(originOf(r.trashed), work / "x.txt");
    ASSERT_TRUE(putBack(r.trashed).ok());
    fs::remove_all(shared);
    if (!ownExisted) fs::remove_all(own);
    fs::remove_all(work);
}

// Interoperation: `gio trash --list` (gvfs) shows what we trashed, with its
// origin, and what gio trashes we can put back.
TEST_F(TrashTest, GioListsOurItemsAndWeRestoreTheirs) {
    int status = 0;
    capture("command -v dbus-run-session && command -v gio && test -x /usr/libexec/gvfsd-trash", &status);
    if (status != 0) GTEST_SKIP() << "gvfs, gio or dbus-run-session missing: trash interop not checked";
    fs::path item = dir / "work" / "ours file.txt";
    put(item, "ours");
    TrashResult r = trashItem(item);
    ASSERT_TRUE(r.ok());
    // No FUSE daemon: it outlives the session holding our output pipe open,
    // and the read below then never ends. The session's other services end
    // with its bus, and the read waits for them (they write below `dir`).
    std::string env = "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "data").string() + "' GVFS_DISABLE_FUSE=1 ";
    std::string listed = capture(env + "timeout 30 dbus-run-session -- gio trash --list", &status);
    if (status != 0 && listed.empty()) GTEST_SKIP() << "gvfs is not usable here (no trash backend answered)";
    EXPECT_NE(listed.find("\t" + item.string()), std::string::npos) << listed;

    fs::path theirs = dir / "work" / "theirs.txt";
    put(theirs, "theirs");
    capture(env + "timeout 30 dbus-run-session -- gio trash '" + theirs.string() + "'", &status);
    ASSERT_EQ(status, 0);
    fs::path trashed = dir / "data" / "Trash" / "files" / "theirs.txt";
    ASSERT_TRUE(fs::exists(trashed));
    ASSERT_TRUE(putBack(trashed).ok());
    EXPECT_EQ(slurp(theirs), "theirs");
    EXPECT_FALSE(fs::exists(dir / "data" / "Trash" / "info" / "theirs.txt.trashinfo"));
}

// Names of 246 to 255 bytes leave no room for ".trashinfo": such an item
// lives in the Trash under a shortened unique name, Path= keeps its whole
// name, and it goes back there; gio lists it by that origin.
TEST_F(TrashTest, LongNamesAreShortenedInTheTrashAndPutBackWhole) {
    std::string cjk;
    for (int i = 0; i < 83; ++i) cjk += "报";
    struct Case {
        std::string name;
        bool kept;  // stored in the Trash under its own name
    } cases[] = {
        {std::string(241, 'a') + ".txt", true},
        {std::string(242, 'b') + ".txt", false},
        {cjk, false},
        {std::string(251, 'c') + ".txt", false},
        {std::string(251, 'c') + ".txt", false},  // the same name again
    };
    ASSERT_EQ(cases[2].name.size(), 249u);
    std::vector<fs::path> trashed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        fs::path item = dir / "work" / c.name;
        put(item, c.name);
        TrashResult r = trashItem(item);
        ASSERT_TRUE(r.ok()) << std::strerror(r.err);
        EXPECT_FALSE(fs::exists(item));
        const std::string stored = r.trashed.filename().string();
        EXPECT_LE(stored.size() + std::strlen(".trashinfo"), 255u);
        EXPECT_EQ(stored == c.name, c.kept) << stored;
        EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "info" / (stored + ".trashinfo")));
        if (c.name.back() == 't') {
            EXPECT_EQ(r.trashed.extension(), ".txt");
        }
        for (const fs::path& before : trashed) EXPECT_NE(before, r.trashed);
        EXPECT_EQ(originOf(r.trashed), item);
        trashed.push_back(r.trashed);
    }
    ASSERT_TRUE(isValidUtf8(trashed[2].filename().string())) << "cut inside a character";

    int status = 0;
    capture("command -v dbus-run-session && command -v gio && test -x /usr/libexec/gvfsd-trash", &status);
    if (status == 0) {
        std::string env = "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "data").string() + "' GVFS_DISABLE_FUSE=1 ";
        std::string listed = capture(env + "timeout 30 dbus-run-session -- gio trash --list", &status);
        if (status == 0 || !listed.empty()) {
            for (const Case& c : cases) {
                // gio writes the bytes past ASCII as "\xNN".
                std::string shown;
                for (unsigned char b : (dir / "work" / c.name).string()) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", b);
                    shown += b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string(hex);
                }
                EXPECT_NE(listed.find("\t" + shown), std::string::npos) << listed;
            }
        }
    }

    for (size_t i = 0; i < trashed.size(); ++i) {
        SCOPED_TRACE(i);
        fs::path item = dir / "work" / cases[i].name;
        if (i == 4) fs::rename(item, dir / "work" / "first");  // the origin is free again
        fs::path origin;
        ASSERT_TRUE(putBack(trashed[i], &origin).ok());
        EXPECT_EQ(origin, item);
        EXPECT_EQ(slurp(item), cases[i].name);
        EXPECT_FALSE(fs::exists(dir / "data" / "Trash" / "info" / (trashed[i].filename().string() + ".trashinfo")));
    }
}

}  // namespace
