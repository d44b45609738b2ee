// SPDX-License-Identifier: GPL-3.0-or-later
// Folder names with getdents64, split by hash ranges on large ext4 folders.
//
// Design notes:
//  1. In a hash-indexed ext4 folder (FS_INDEX_FL) read by a 64-bit process,
//     the offset of an entry is its name hash: (major >> 1) << 32 | minor,
//     and the offset after the last entry is 0x7fffffffffffffff. Seeking to
//     (major >> 1) << 32 starts the listing at the first name whose hash is
//     at least that; the d_off of a record is the position of the record
//     after it. A range [start, end) is read by seeking to start and stopping
//     after the record whose d_off reaches end.
//  2. When a range holds no name at all, its reader still gets one record:
//     the first name of the following range. Such a range then holds exactly
//     that one record, and it is dropped when it equals the next range's
//     first record (names are unique in a folder).
//  3. The whole split is checked: offsets never decrease within a range, and
//     the last record of the listing ends at the end-of-folder position. A
//     folder that is not what (1) assumes fails the check and is read again
//     in one pass, so the result never depends on the assumption; so does a
//     split in which any range failed (the one pass reports the folder's own
//     failure, if any).
#include "platform/dirnames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/dirlist.h"
#include "platform/fs.h"

namespace platform {

namespace {

constexpr long kExt4Magic = 0xEF53;
constexpr std::uint64_t kHashEof = 0x7fffffffffffffffULL;
constexpr int kRanges = 4;
constexpr int kMostRanges = 4096;
// Below this directory size (about 8k short names) one pass is as quick.
constexpr off_t kSplitFrom = 256 * 1024;
constexpr std::size_t kBuffer = 64 * 1024;

using linux_dirent64 = Dirent64;

bool isDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

std::atomic<int> gReaders{0};

// One hash range and what its reader found.
struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive; UINT64_MAX for the last range
    FolderNames names;
    std::string firstRaw;   // the first record's name, before any skipping
    std::size_t rawCount = 0;
    std::uint64_t lastOff = 0;
    bool ordered = true;
    int err = 0;
};

void readRange(int fd, bool skipDotFiles, Range& r) {
    if (::lseek(fd, static_cast<off_t>(r.start), SEEK_SET) < 0) {
        r.err = errno;
        return;
    }
    std::vector<char> buf(kBuffer);
    for (;;) {
        const long n = fsSyscalls().getdents64(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            r.err = errno;
            return;
        }
        if (n == 0) return;
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<linux_dirent64*>(buf.data() + off);
            off += d->d_reclen;
            const auto next = static_cast<std::uint64_t>(d->d_off);
            if (r.rawCount++ == 0) r.firstRaw = d->d_name;
            if (next < r.lastOff) r.ordered = false;
            r.lastOff = next;
            const char* name = d->d_name;
            if (!isDotOrDotDot(name) && !(skipDotFiles && name[0] == '.'))
                r.names.append(name, std::strlen(name), d->d_type);
            if (next >= r.end) return;
        }
    }
}

bool splittable(int fd, off_t from) {
    struct ::statfs fs {};
    struct ::stat st {};
    if (::fstatfs(fd, &fs) != 0 || fs.f_type != kExt4Magic) return false;
    if (fsSyscalls().fstatat(fd, "", &st, AT_EMPTY_PATH) != 0 || st.st_size < from) return false;
    int flags = 0;
    if (fsSyscalls().ioctl(fd, FS_IOC_GETFLAGS, reinterpret_cast<unsigned long>(&flags)) != 0) return false;
    return (flags & FS_INDEX_FL) != 0;
}

// Reads the ranges (helpers and the calling thread take them from a shared
// counter) and joins them; false when the split failed or does not hold
// together.
bool readSplit(int fd, bool skipDotFiles, int count, FolderNames& out) {
    std::vector<Range> ranges(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ranges[i].start = i == 0 ? 0 : ((std::uint64_t{1} << 31) * i / count) << 32;
        ranges[i].end = i + 1 == count ? UINT64_MAX : ((std::uint64_t{1} << 31) * (i + 1) / count) << 32;
    }
    std::atomic<int> next{0};
    auto work = [&](int ownFd) {
        for (int i; (i = next.fetch_add(1)) < count;) {
            // Each range needs a descriptor of its own: the position and the
            // file system's read state belong to the open file.
            Fd f(fsSyscalls().openat(ownFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
            if (!f.valid()) {
                ranges[i].err = errno;
                continue;
            }
            readRange(f.get(), skipDotFiles, ranges[i]);
        }
    };
    std::vector<std::thread> helpers;
    const int want = std::min({kRanges - 1, count - 1, int(std::thread::hardware_concurrency()) - 1});
    for (int h = 0; h < want; ++h) {
        if (gReaders.fetch_add(1) >= kMaxNameReaders) {
            gReaders.fetch_sub(1);
            break;
        }
        helpers.emplace_back([&] {
            work(fd);
            gReaders.fetch_sub(1);
        });
    }
    work(fd);
    for (std::thread& t : helpers) t.join();

    std::uint64_t finalOff = 0;
    for (const Range& r : ranges) {
        // Any failure (a seek refused, no descriptor left, a read error) is
        // left to the one pass, which fails only when the folder does.
        if (r.err != 0 || !r.ordered) return false;
        if (r.rawCount > 0) finalOff = r.lastOff;
    }
    if (finalOff != kHashEof) return false;
    out.clear();
    for (int i = 0; i < count; ++i) {
        const Range& r = ranges[i];
        const bool emptyRange = i + 1 < count && r.rawCount == 1 && ranges[i + 1].rawCount > 0 &&
                                r.firstRaw == ranges[i + 1].firstRaw;
        if (emptyRange) continue;
        const auto base = static_cast<std::uint32_t>(out.arena.size());
        out.arena.insert(out.arena.end(), r.names.arena.begin(), r.names.arena.end());
        for (std::uint32_t o : r.names.offsets) out.offsets.push_back(base + o);
        out.types.insert(out.types.end(), r.names.types.begin(), r.names.types.end());
    }
    return true;
}

// The descriptor has not been read from yet (ranges use their own).
int readOnePass(int fd, bool skipDotFiles, FolderNames& out) {
    out.clear();
    return forEachName(fd, [&](const char* name, std::size_t length, unsigned char type) {
        if (!(skipDotFiles && name[0] == '.')) out.append(name, length, type);
        return true;
    });
}

}  // namespace

void FolderNames::append(const char* name, std::size_t length, unsigned char type) {
    offsets.push_back(static_cast<std::uint32_t>(arena.size()));
    types.push_back(type);
    arena.insert(arena.end(), name, name + length);
    arena.push_back('\0');
}

void FolderNames::clear() {
    arena.clear();
    offsets.clear();
    types.clear();
}

namespace {

NamesOutcome readNamesAt(int fd, bool skipDotFiles, int count, off_t splitFrom, FolderNames& out) {
    NamesOutcome o;
    out.clear();
    if (count > 1 && splittable(fd, splitFrom) && readSplit(fd, skipDotFiles, count, out)) {
        o.ranges = count;
        return o;
    }
    o.err = readOnePass(fd, skipDotFiles, out);
    if (o.err != 0) out.clear();
    return o;
}

NamesOutcome readNames(const char* folder, bool skipDotFiles, int count, off_t splitFrom, FolderNames& out) {
    out.clear();
    Fd fd(fsSyscalls().openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!fd.valid()) return NamesOutcome{.err = errno};
    return readNamesAt(fd.get(), skipDotFiles, count, splitFrom, out);
}

}  // namespace

NamesOutcome readFolderNames(const char* folder, bool skipDotFiles, FolderNames& out) {
    return readNames(folder, skipDotFiles, kRanges, kSplitFrom, out);
}

NamesOutcome readFolderNamesAt(int folderFd, bool skipDotFiles, FolderNames& out) {
    return readNamesAt(folderFd, skipDotFiles, kRanges, kSplitFrom, out);
}

NamesOutcome readFolderNamesOnePassAt(int folderFd, bool skipDotFiles, FolderNames& out) {
    return readNamesAt(folderFd, skipDotFiles, 1, kSplitFrom, out);
}

NamesOutcome readFolderNamesInRanges(const char* folder, bool skipDotFiles, int ranges, FolderNames& out) {
    return readNames(folder, skipDotFiles, std::clamp(ranges, 1, kMostRanges), 0, out);
}

NamesOutcome readFolderNamesOnePass(const char* folder, bool skipDotFiles, FolderNames& out) {
    return readNames(folder, skipDotFiles, 1, 0, out);
}

}  // namespace platform
