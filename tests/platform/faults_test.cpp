// SPDX-License-Identifier: GPL-3.0-or-later
// Faults injected through the file-call table reach the caller as the errno
// of the call that failed, and leave the user's files as they were.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dirlist.h"
#include "platform/fileinfo.h"
#include "platform/fs.h"
#include "platform/spawn.h"
#include "support.h"
#include "syscallfaults.h"

namespace fs = std::filesystem;
using namespace platform;
using testing_support::put;
using testing_support::slurp;

namespace {

using namespace testing_support::faults;

// One entry of the table made to fail.
using Inject = void (*)(FsSyscalls&);

// The lambda captures nothing, so what to fail comes from globals the test sets first: gOnly holds
// the name and gErr the errno. A path that does not match goes on to the real call in gReal.
void injectOpenat(FsSyscalls& t) {
    t.openat = [](int d, const char* p, int f, unsigned m) { return hit(p) ? failed() : gReal.openat(d, p, f, m); };
}
void injectMkdirat(FsSyscalls& t) {
    t.mkdirat = [](int d, const char* p, unsigned m) { return hit(p) ? failed() : gReal.mkdirat(d, p, m); };
}
void injectUnlinkat(FsSyscalls& t) {
    t.unlinkat = [](int d, const char* p, int f) { return hit(p) ? failed() : gReal.unlinkat(d, p, f); };
}
// Of the two names the source is the one compared, so a case naming "a" refuses moving "a" away
// and lets a move onto "a" through.
void injectRenameat(FsSyscalls& t) {
    t.renameat = [](int od, const char* op, int nd, const char* np) {
        return hit(op) ? failed() : gReal.renameat(od, op, nd, np);
    };
}
// As with renameat, the existing name is compared and not the name of the new link.
void injectLinkat(FsSyscalls& t) {
    t.linkat = [](int od, const char* op, int nd, const char* np, int f) {
        return hit(op) ? failed() : gReal.linkat(od, op, nd, np, f);
    };
}
void injectFstatat(FsSyscalls& t) {
    t.fstatat = [](int d, const char* p, struct ::stat* st, int f) {
        return hit(p) ? failed() : gReal.fstatat(d, p, st, f);
    };
}
void injectStatx(FsSyscalls& t) {
    t.statx = [](int d, const char* p, int f, unsigned m, struct ::statx* sx) {
        return hit(p) ? failed() : gReal.statx(d, p, f, m, sx);
    };
}
void injectReadlinkat(FsSyscalls& t) {
    t.readlinkat = [](int d, const char* p, char* b, unsigned long n) -> long {
        return hit(p) ? failed() : gReal.readlinkat(d, p, b, n);
    };
}
void injectFaccessat(FsSyscalls& t) {
    t.faccessat = [](int d, const char* p, int m, int f) { return hit(p) ? failed() : gReal.faccessat(d, p, m, f); };
}
// This call gets a descriptor and no path, so there is no name to compare and it fails each time.
// The same goes for the other descriptor calls below, whose cases leave the name empty.
void injectRead(FsSyscalls& t) {
    t.read = [](int, void*, unsigned long) -> long { return failed(); };
}
void injectGetdents(FsSyscalls& t) {
    t.getdents64 = [](int, void*, unsigned long) -> long { return failed(); };
}
void injectFchmod(FsSyscalls& t) {
    t.fchmod = [](int, unsigned) { return failed(); };
}
void injectFutimens(FsSyscalls& t) {
    t.futimens = [](int, const struct ::timespec*) { return failed(); };
}
void injectCopyRange(FsSyscalls& t) {
    t.copy_file_range = [](int, long long*, int, long long*, unsigned long, unsigned) -> long { return failed(); };
}
void injectIoctl(FsSyscalls& t) {
    t.ioctl = [](int, unsigned long, unsigned long) { return failed(); };
}
// A write that stops after two bytes, as on a full disk, and a repair of the
// fragment that fails too.
void injectShortWriteAndPwrite(FsSyscalls& t) {
    // The caller's length is replaced by 2, so the buffer must hold at least two bytes. Of "a
    // whole line" the file gets "a ", and the caller is told that two bytes were written.
    t.write = [](int fd, const void* b, unsigned long) -> long { return gReal.write(fd, b, 2); };
    t.pwrite = [](int, const void*, unsigned long, long long) -> long { return failed(); };
}
// A file system without RENAME_NOREPLACE, so the fallback links and unlinks.
void noNoReplace(FsSyscalls& t) {
    // EINVAL is the answer of the kernel for a flag the file system does not know. It is given for
    // each call, so a case can add a second fault that hits the fallback.
    t.renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = EINVAL;
        return -1;
    };
}

// Runs a copying call from "a" to "b" of the folder; its errno.
int fromAToB(const fs::path& d, FsResult (*copy)(int from, int to)) {
    // Both files are opened with the plain system call, past the table, so an injected fault meets
    // the copying call and not this preparation. "b" is opened without O_TRUNC: its "B" has to
    // survive a call that fails.
    Fd from(::open((d / "a").c_str(), O_RDONLY | O_CLOEXEC));
    Fd to(::open((d / "b").c_str(), O_WRONLY | O_CLOEXEC));
    return copy(from.get(), to.get()).err;
}

// True if a name in this folder starts with ".bx-"; rfind from position 0 matches at the start
// alone. Subfolders are not searched.
bool hasTemporary(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().native().rfind(".bx-", 0) == 0) return true;
    return false;
}

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so it needs a string it can change.
        std::string t = (fs::temp_directory_path() / "brindlex-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        // Resolves links in the path of the temporary folder, so the links the tests meet below it
        // are the ones they made themselves.
        dir = fs::canonical(t);
        // The cases of one test share these files and run one after another, so each case has to
        // leave "a" and "b" as they are here for the next one.
        put(dir / "a", "A");
        put(dir / "b", "B");
        fs::create_directory(dir / "d");
        put(dir / "d" / "one", "1");
        fs::create_symlink("a", dir / "ln");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

// Each row names a fault, a caller to run under it, the errno that caller should give and a check
// of the folder. The rows run in order on one folder, the caller with the fault in place and the
// check after it is lifted.
TEST_F(FaultTest, EachEntryReachesItsCaller) {
    struct Case {
        const char* entry;
        Inject inject;
        int err;            // what the injected call fails with
        const char* only;   // the one name it fails for ("" for every call)
        const char* operation;
        std::function<int(const fs::path&)> run;  // the caller's errno, 0 on success
        // Differs from err in two rows. A refused faccessat makes findExecutable find nothing,
        // which the row turns into ENOENT; a failed pwrite is passed over for the ENOSPC of the
        // short write before it.
        int expected;
        std::function<void(const fs::path&)> after;  // what the folder holds afterwards
    };
    // The check for callers that must change nothing. "c" is the target of the exclusive renames;
    // symlink_status does not follow a link, so even a dangling link left at "c" would be noticed.
    auto keptAB = [](const fs::path& d) {
        EXPECT_EQ(slurp(d / "a"), "A");
        EXPECT_EQ(slurp(d / "b"), "B");
        EXPECT_FALSE(fs::exists(fs::symlink_status(d / "c")));
        EXPECT_FALSE(hasTemporary(d));
    };
    auto listing = [](const fs::path& d) {
        return listDirectory(d / "d", {}, {}, [](std::size_t, const DirEntry&) {}).err;
    };
    // Rows that read a file capture this by reference, so it has to be declared before the table
    // and outlive it.
    std::string out;
    const Case cases[] = {
        {"openat", injectOpenat, EMFILE, "", "readFile", [&](auto& d) { return readFile(d / "a", out).err; }, EMFILE,
         keptAB},
        {"openat", injectOpenat, EMFILE, "", "listDirectory", listing, EMFILE, keptAB},
        {"openat", injectOpenat, EMFILE, "", "openDirectory",
         [](auto& d) {
             // Starts at 0, so an open that failed without storing an errno would come out as
             // success and miss the expected EMFILE.
             int err = 0;
             return openDirectory(d / "d", &err).valid() ? 0 : err;
         },
         EMFILE, keptAB},
        {"mkdirat", injectMkdirat, ENOSPC, "", "mkdirs", [](auto& d) { return mkdirs(d / "new" / "deeper").err; },
         ENOSPC, [](auto& d) { EXPECT_FALSE(fs::exists(d / "new")); }},
        // The fallback links the target, then cannot unlink the source: the
        // link it made goes again, the source stays.
        {"unlinkat", [](FsSyscalls& t) {
             // The unlink is refused for "a" alone. Taking back the link "c" is an unlink too, and
             // it has to work for keptAB to find no "c".
             noNoReplace(t);
             injectUnlinkat(t);
         }, EIO, "a", "renameExclusive (link)",
         [](auto& d) { return renameExclusive(d / "a", d / "c").err; }, EIO, keptAB},
        {"linkat", [](FsSyscalls& t) {
             noNoReplace(t);
             injectLinkat(t);
         }, EMLINK, "a", "renameExclusive (link)",
         [](auto& d) { return renameExclusive(d / "a", d / "c").err; }, EMLINK, keptAB},
        {"renameat", injectRenameat, EIO, "", "replaceAtomically",
         [](auto& d) { return replaceAtomically(d / "a", "new").err; }, EIO, keptAB},
        {"fstatat", injectFstatat, EACCES, "", "readFile", [&](auto& d) { return readFile(d / "a", out).err; },
         EACCES, keptAB},
        // A folder is moved by the fallback only once its target is known free.
        {"fstatat",
         [](FsSyscalls& t) {
             // The fault hits the look at the target "c". EACCES does not say that the name is
             // free, as ENOENT would, so the folder "d" must stay where it is.
             noNoReplace(t);
             injectFstatat(t);
         },
         EACCES, "c", "renameExclusive (folder)", [](auto& d) { return renameExclusive(d / "d", d / "c").err; },
         EACCES, [](auto& d) { EXPECT_TRUE(fs::is_directory(d / "d")); }},
        {"statx", injectStatx, EACCES, "", "statPath",
         [](auto& d) {
             int err = 0;
             return statPath(d / "a", false, &err) ? 0 : err;
         },
         EACCES, keptAB},
        // One entry that cannot be read is reported in the entry; the
        // listing goes on.
        {"statx", injectStatx, EACCES, "one", "listDirectory (entry)",
         [](auto& d) {
             // The value -1 marks a listing that never called back, so a missing entry is not
             // taken for one read without error. The folder holds just "one", so a single entry
             // sets it.
             int entryErr = -1;
             auto o = listDirectory(d / "d", {}, {}, [&](std::size_t, const DirEntry& e) { entryErr = e.statErr; });
             return o.err ? o.err : entryErr;
         },
         EACCES, keptAB},
        {"readlinkat", injectReadlinkat, EIO, "", "linkTarget",
         [](auto& d) {
             int err = 0;
             // Opening the folder works, as openat is not changed in this row; the fault comes
             // with reading "ln" relative to the descriptor.
             Fd fd = openDirectory(d);
             return linkTarget(fd.get(), "ln", &err) ? 0 : err;
         },
         EIO, keptAB},
        {"faccessat", injectFaccessat, EACCES, "", "findExecutable",
         [](auto& d) {
             // The file is made executable first, so its own mode cannot be the reason that it is
             // not found. findExecutable reports no errno, hence the ENOENT chosen here.
             fs::permissions(d / "a", fs::perms::owner_all);
             return findExecutable((d / "a").native()) ? 0 : ENOENT;
         },
         ENOENT, keptAB},
        {"read", injectRead, EIO, "", "readFile", [&](auto& d) { return readFile(d / "a", out).err; }, EIO, keptAB},
        {"getdents64", injectGetdents, EIO, "", "listDirectory", listing, EIO, keptAB},
        {"getdents64", injectGetdents, EIO, "", "forEachName",
         [](auto& d) {
             Fd fd(::open((d / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             return forEachName(fd.get(), [](const char*, std::size_t, unsigned char) { return true; });
         },
         EIO, keptAB},
        {"fchmod", injectFchmod, EPERM, "", "replaceAtomically",
         [](auto& d) { return replaceAtomically(d / "a", "new").err; }, EPERM, keptAB},
        {"fchmod", injectFchmod, EPERM, "", "copyModeAndTimes",
         [](auto& d) { return fromAToB(d, [](int from, int to) { return copyModeAndTimes(from, to); }); },
         EPERM, keptAB},
        {"futimens", injectFutimens, EPERM, "", "copyModeAndTimes",
         [](auto& d) { return fromAToB(d, [](int from, int to) { return copyModeAndTimes(from, to); }); },
         EPERM, keptAB},
        {"copy_file_range", injectCopyRange, EXDEV, "", "copyRange",
         [](auto& d) { return fromAToB(d, [](int from, int to) { return copyRange(from, to); }); },
         EXDEV, keptAB},
        {"ioctl", injectIoctl, EOPNOTSUPP, "", "cloneFile",
         [](auto& d) { return fromAToB(d, [](int from, int to) { return cloneFile(from, to); }); },
         EOPNOTSUPP, keptAB},
        // The failed repair of a half-written line does not hide the full disk.
        {"pwrite", injectShortWriteAndPwrite, EIO, "", "appendLine",
         [](auto& d) { return appendLine(d / "journal", "a whole line").err; }, ENOSPC,
         [](auto& d) { EXPECT_EQ(slurp(d / "journal"), "a "); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + std::strerror(c.err) + " in " + c.operation);
        int got = 0;
        {
            // The inner block ends the faults before the checks start. Otherwise the checks could
            // run into the fault themselves and say nothing about what the caller left behind.
            testing_support::ScopedFsFaults faults;
            gErr = c.err;
            gOnly = c.only;
            c.inject(faults.calls());
            got = c.run(dir);
        }
        EXPECT_EQ(got, c.expected) << std::strerror(got);
        c.after(dir);
        // The row for appendLine is the one that creates this file; for the others remove finds
        // nothing, which is not an error.
        fs::remove(dir / "journal");
    }
}

TEST_F(FaultTest, ReadFileCanRefuseALink) {
    std::string out;
    ASSERT_TRUE(readFile(dir / "ln", out).ok());
    EXPECT_EQ(out, "A");
    // The string still holds "A" from the read before, so the next check shows that a refused read
    // empties it instead of leaving old text for the caller.
    EXPECT_EQ(readFile(dir / "ln", out, 1u << 20, Links::refuse).err, ELOOP);
    EXPECT_EQ(out, "");
    ASSERT_TRUE(readFile(dir / "a", out, 1u << 20, Links::refuse).ok());
    EXPECT_EQ(out, "A");
    // A link to a folder higher up is still only refused in the last place.
    fs::create_directory_symlink(dir / "d", dir / "dl");
    ASSERT_TRUE(readFile(dir / "dl" / "one", out, 1u << 20, Links::refuse).ok());
    EXPECT_EQ(out, "1");
}

TEST_F(FaultTest, CopyBuildingBlocksCopyBytesModeAndTimes) {
    // With "end" added the file has 300003 bytes. The different tail shows a copy that drops its
    // last few bytes, and the length is no multiple of a usual block size.
    const std::string big(300000, 'x');
    put(dir / "src", big + "end");
    ::chmod((dir / "src").c_str(), 0640);
    // The access time comes first, the modification time second. The few nanoseconds would be lost
    // in a copy that kept whole seconds or microseconds.
    struct timespec old[2] = {{1000000000, 5}, {1200000000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src").c_str(), old, 0), 0);
    Fd from(::open((dir / "src").c_str(), O_RDONLY | O_CLOEXEC));
    Fd to(::open((dir / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    std::uint64_t copied = 0;
    ASSERT_TRUE(copyRange(from.get(), to.get(), &copied).ok());
    EXPECT_EQ(copied, big.size() + 3);
    // Mode and times follow the data because writing to the target would set its modification time
    // anew. The target was created with 0600, so the 0640 found later can come only from this
    // call.
    ASSERT_TRUE(copyModeAndTimes(from.get(), to.get()).ok());
    // Assigning an empty Fd lets go of the target before it is read back by name.
    to = Fd();
    EXPECT_EQ(slurp(dir / "dst"), big + "end");
    struct stat st;
    ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 7);

    // Cloning shares the bytes where the file system can; elsewhere it says
    // so and leaves the target alone.
    Fd clone(::open((dir / "clone").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    FsResult r = cloneFile(from.get(), clone.get());
    clone = Fd();
    if (r.ok())
        EXPECT_EQ(slurp(dir / "clone"), big + "end");
    else {
        // Which of these comes back depends on the file system and the kernel, so each counts as a
        // plain "cannot clone". Another errno is a real failure.
        EXPECT_TRUE(r.err == EOPNOTSUPP || r.err == EXDEV || r.err == EINVAL || r.err == ENOTTY) << r.err;
        EXPECT_EQ(slurp(dir / "clone"), "");
    }
}
