// SPDX-License-Identifier: GPL-3.0-or-later
// Bulk folder listing with getdents64 and statx.
//
// Design notes:
//  1. The names are read first, in one pass, into one arena (NUL-separated)
//     with an offset table; nothing is allocated per name.
//  2. The values are then read in blocks of kListingBlock entries. The calling
//     thread takes blocks from a shared counter, and so do the helper threads
//     the plan asked for (bounded process-wide by kMaxListingHelpers). On the
//     syscall-bound path this divides the wall time of a large local folder by
//     the number of threads; network folders get one thread (the plan).
//  3. Cancellation is polled by the calling thread only, before each block it
//     takes; helpers watch an atomic stop flag that the calling thread sets.
//  4. Tags need a path (there is no getxattrat on the kernels we support), so
//     each worker keeps a buffer with "<folder>/" and appends the name. A file
//     system that refuses user attributes for one entry (ENOTSUP) refuses them
//     for the whole device, so later entries of that device skip the call.
#include "platform/dirlist.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/dirnames.h"
#include "platform/fs.h"
#include "platform/xattr.h"

namespace platform {

namespace {

constexpr unsigned kStatMask = STATX_BASIC_STATS | STATX_BTIME;

using linux_dirent64 = Dirent64;

// The names of one folder in one arena.
using NameTable = FolderNames;

bool skipped(const char* name, std::size_t len, const DirListOptions& o) {
    if (o.skipDotFiles && name[0] == '.') return true;
    for (const auto& s : o.skipNames)
        if (s.size() == len && std::memcmp(s.data(), name, len) == 0) return true;
    return false;
}

// A large hash-indexed folder's names are read in ranges on a few threads
// (readFolderNamesAt); the order is the one a single pass gives.
int readNames(int fd, const DirListOptions& o, NameTable& t) {
    if (const int err = (o.splitNames ? readFolderNamesAt(fd, o.skipDotFiles, t)
                                      : readFolderNamesOnePassAt(fd, o.skipDotFiles, t)).err)
        return err;
    if (o.skipNames.empty()) return 0;
    // Usually none of them is there: the table is only copied when one is.
    std::size_t first = 0;
    while (first < t.size() && !skipped(t.name(first), t.length(first), o)) ++first;
    if (first == t.size()) return 0;
    NameTable kept;
    kept.arena.reserve(t.arena.size());
    for (std::size_t i = 0; i < t.size(); ++i)
        if (!skipped(t.name(i), t.length(i), o)) kept.append(t.name(i), t.length(i), t.types[i]);
    t = std::move(kept);
    return 0;
}

std::atomic<int> gHelpers{0};

// One worker's reusable state.
struct Worker {
    DirEntry entry;
    std::string path;  // "<folder>/" followed by the current name
    std::size_t prefix = 0;
};

void readOne(int dirFd, const char* name, std::size_t len, unsigned char dtype, bool followLinks, bool readTagsToo,
             int statFlags, std::atomic<std::uint64_t>* noTagsDevice, Worker& w) {
    DirEntry& e = w.entry;
    e.name = name;
    e.nameLength = len;
    e.dtype = dtype;
    e.dirFd = dirFd;
    e.statErr = statxInto(dirFd, name, AT_SYMLINK_NOFOLLOW | statFlags, e.stat);
    e.targetErr = ENOENT;
    e.tagsErr = 0;
    e.tagsRaw.clear();
    if (e.statErr != 0) return;
    if (followLinks && e.stat.isSymlink()) e.targetErr = statxInto(dirFd, name, statFlags, e.target);
    if (!readTagsToo) return;
    if (noTagsDevice && noTagsDevice->load(std::memory_order_relaxed) == e.stat.device + 1) {
        e.tagsErr = ENOTSUP;
        return;
    }
    w.path.resize(w.prefix);
    w.path.append(name, len);
    TextResult r = readAttribute(w.path.c_str(), kTagsAttribute);
    e.tagsErr = r.err;
    if (r.ok())
        e.tagsRaw = std::move(r.text);
    else if (noTagsDevice && (r.err == ENOTSUP || r.err == EOPNOTSUPP))
        noTagsDevice->store(e.stat.device + 1, std::memory_order_relaxed);
}

}  // namespace

int statxInto(int dirFd, const char* name, int flags, FileStat& out) {
    struct statx sx;
    if (fsSyscalls().statx(dirFd, name, flags, kStatMask, &sx) != 0) return errno;
    fillFileStat(sx, out);
    return 0;
}

int forEachName(int dirFd, const std::function<bool(const char*, std::size_t, unsigned char)>& visit) {
    // Left unfilled: a listing counts the entries of every folder it shows,
    // and most need a few hundred bytes of it.
    constexpr std::size_t kBuffer = 64 * 1024;
    const auto buf = std::make_unique_for_overwrite<char[]>(kBuffer);
    for (;;) {
        long n = fsSyscalls().getdents64(dirFd, buf.get(), kBuffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<linux_dirent64*>(buf.get() + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (!visit(name, std::strlen(name), d->d_type)) return 0;
        }
    }
}

std::int32_t countNames(int dirFd, const char* name, bool skipDotFiles, bool& noAtime) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    if (noAtime) {
        fd = fsSyscalls().openat(dirFd, name, kFlags | O_NOATIME, 0);
        if (fd < 0 && errno == EPERM) noAtime = false;
    }
    if (fd < 0 && !noAtime) fd = fsSyscalls().openat(dirFd, name, kFlags, 0);
    if (fd < 0) return -1;
    const Fd owned(fd);
    std::int32_t count = 0;
    const int err = forEachName(fd, [&](const char* entry, std::size_t, unsigned char) {
        if (!skipDotFiles || entry[0] != '.') ++count;
        return true;
    });
    return err == 0 ? count : -1;
}

DirListOutcome listDirectory(const std::filesystem::path& folder, const DirListOptions& o,
                             const std::function<void(std::size_t)>& onCount,
                             const std::function<void(std::size_t, const DirEntry&)>& visit) {
    DirListOutcome out;
    Fd folderFd(fsSyscalls().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folderFd.valid()) {
        out.err = errno;
        return out;
    }
    const int fd = folderFd.get();
    NameTable names;
    if (int err = readNames(fd, o, names)) {
        out.err = err;
        return out;
    }
    out.count = names.size();

    StatPlan plan;
    if (o.plan) {
        std::uint64_t device = 0;
        FileStat self;
        if (statxInto(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, self) == 0) device = self.device;
        plan = o.plan(names.size(), device);
    }
    if (onCount) onCount(names.size());

    const int statFlags = plan.dontSync ? AT_STATX_DONT_SYNC : 0;
    std::string prefix = folder.native();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';

    const std::size_t blocks = (names.size() + kListingBlock - 1) / kListingBlock;
    std::atomic<std::size_t> nextBlock{0};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> noTagsDevice{0};

    auto run = [&](bool caller) {
        Worker w;
        w.path = prefix;
        w.prefix = prefix.size();
        // A helper reads through an open folder of its own: threads that share
        // one would all count references on it at every call, and the count's
        // cache line would travel between their cores.
        Fd own;
        int dirFd = fd;
        if (!caller) {
            own = Fd(fsSyscalls().openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
            if (own.valid()) dirFd = own.get();
        }
        for (;;) {
            if (caller) {
                if (o.isCancelled && o.isCancelled()) {
                    stop.store(true);
                    return;
                }
            } else if (stop.load(std::memory_order_relaxed)) {
                return;
            }
            std::size_t b = nextBlock.fetch_add(1);
            if (b >= blocks) return;
            std::size_t end = std::min(names.size(), (b + 1) * kListingBlock);
            for (std::size_t i = b * kListingBlock; i < end; ++i) {
                readOne(dirFd, names.name(i), names.length(i), names.types[i], o.followLinks, o.readTags, statFlags,
                        &noTagsDevice, w);
                visit(i, w.entry);
            }
        }
    };

    std::vector<std::thread> helpers;
    int wanted = std::max(1, plan.threads) - 1;
    if (blocks < 2) wanted = 0;
    wanted = std::min<int>(wanted, static_cast<int>(blocks) - 1);
    for (int i = 0; i < wanted; ++i) {
        int inUse = gHelpers.load();
        bool got = false;
        while (inUse < kMaxListingHelpers) {
            if (gHelpers.compare_exchange_weak(inUse, inUse + 1)) {
                got = true;
                break;
            }
        }
        if (!got) break;
        try {
            helpers.emplace_back([&] {
                run(false);
                gHelpers.fetch_sub(1);
            });
        } catch (...) {
            gHelpers.fetch_sub(1);
            break;
        }
    }
    run(true);
    for (auto& t : helpers) t.join();
    out.cancelled = stop.load();
    return out;
}

int readEntry(const std::filesystem::path& item, bool followLinks, bool readTagsToo, DirEntry& out) {
    const std::string& p = item.native();
    std::size_t slash = p.find_last_of('/');
    const char* name = (slash == std::string::npos) ? p.c_str() : p.c_str() + slash + 1;
    if (*name == '\0') name = p.c_str();  // "/" or a path ending in "/": read it as a whole
    Worker w;
    w.path = p.substr(0, static_cast<std::size_t>(name - p.c_str()));
    w.prefix = w.path.size();
    std::string parent = w.path.empty() ? std::string(".") : w.path;
    Fd parentFd;
    int dirFd = AT_FDCWD;
    const char* rel = p.c_str();
    if (name != p.c_str()) {
        parentFd = Fd(fsSyscalls().openat(AT_FDCWD, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        dirFd = parentFd.get();
        if (dirFd < 0) {
            out = DirEntry{};
            out.name = name;
            out.nameLength = std::strlen(name);
            out.statErr = errno;
            return out.statErr;
        }
        rel = name;
    } else {
        w.path.clear();
        w.prefix = 0;
    }
    readOne(dirFd, rel, std::strlen(rel), DT_UNKNOWN, followLinks, readTagsToo, 0, nullptr, w);
    out = std::move(w.entry);
    out.dirFd = AT_FDCWD;  // the parent's descriptor closes on return
    out.name = name;
    out.nameLength = std::strlen(name);
    return out.statErr;
}

}  // namespace platform
