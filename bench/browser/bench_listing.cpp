// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the directory lister on a generated folder of 100,000 entries
// (files of many kinds and sizes, a tenth of them folders, some symbolic
// links, some tagged), building records with every resource value, side by
// side with:
//  - GNU `ls -l --color=never` on the same folder, output to /dev/null
//    (goal: the lister takes at most 0.8 times as long);
//  - a plain getdents64 + statx loop on one thread (goal: the lister as
//    configured within 0.5 times of it);
//  - the same loop also counting each folder's entries (open, getdents64,
//    close), as the lister does for the Size column: the equal-work floor of
//    the one-thread row (goal: within 1.3 times of it; the ratio to the bare
//    statx loop is printed beside it for reference);
//  - the same loop reading the tag attribute of each entry instead (its path
//    built the same way).
// The lister runs as a pane uses it (every value but the tags, which the
// pane reads after showing the items; that read is timed on its own), as
// configured (large local folders are statted on a few threads) and on one
// thread; and on one thread with the tags read too. Each figure is the median of
// several warm runs. Memory per item: heap growth while a listing is held,
// divided by its items.
// Usage: bench_listing [folder-to-create-or-reuse] [entries] [runs]
// (BENCH_LISTING_ONLY, below, times one part alone for a profiler).
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>

#include "benchsupport.h"
#include "browser/filelister.h"
#include "platform/xattr.h"

using namespace brindlex;
using benchtools::Clock;
using benchtools::median;
using benchtools::ms;

namespace {

// Calls `visit(name)` for each entry of a folder read with getdents64, "."
// and ".." left out.
template <class Visit>
void forEachEntry(int fd, Visit visit) {
    alignas(8) static char buf[1 << 16];
    long r;
    while ((r = ::syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
        for (long off = 0; off < r;) {
            auto* d = reinterpret_cast<unsigned char*>(buf + off);
            unsigned short reclen;
            std::memcpy(&reclen, d + 16, sizeof reclen);
            const char* name = reinterpret_cast<const char*>(d + 19);
            if (std::strcmp(name, ".") && std::strcmp(name, "..")) visit(name);
            off += reclen;
        }
    }
}

// The names of a folder's entries.
std::vector<std::string> namesIn(int fd) {
    std::vector<std::string> names;
    forEachEntry(fd, [&](const char* name) { names.emplace_back(name); });
    return names;
}

int countEntries(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int n = static_cast<int>(namesIn(fd).size());
    ::close(fd);
    return n;
}

// Creates the folder unless it already holds `count` entries.
// Entry 1 is a tagged file: a folder made before the files were tagged
// (every fiftieth entry was a folder) is made again.
bool tagsAsMade(const std::string& dir) {
    const platform::TagsResult t = platform::readTags(dir + "/entry 1 1.pdf");
    return !t.tags.empty() || t.unsupported();
}

void ensureFolder(const std::string& dir, int count) {
    if (countEntries(dir) == count && tagsAsMade(dir)) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ::mkdir(dir.c_str(), 0755);
    static const char* const exts[] = {"txt", "pdf", "jpg", "png", "md", "cpp", "h", "zip", "docx", "xyzq", "", "mp4"};
    int made = 0;
    for (int i = 0; made < count; ++i, ++made) {
        std::string base = dir + "/entry " + std::to_string(i % 977) + " " + std::to_string(i);
        if (i % 10 == 0) {
            ::mkdir(base.c_str(), 0755);
            continue;
        }
        if (i % 97 == 0) {
            (void)!::symlink(i % 2 ? "entry 0 0" : "missing target", (base + ".link").c_str());
            continue;
        }
        const char* ext = exts[i % 12];
        std::string path = *ext ? base + "." + ext : base;
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        std::string bytes(static_cast<size_t>(i % 3000), 'x');
        (void)!::write(fd, bytes.data(), bytes.size());
        ::close(fd);
        if (i % 50 == 1) (void)platform::writeTags(path, {"Red", "Work"});
    }
}

double timeLs(const std::string& dir) {
    static const auto ls = benchtools::onPath("ls");
    if (!ls) return 0;
    return benchtools::timeRun({ls->string(), "-l", "--color=never", dir}).value_or(0);
}

// The floor: names with getdents64, then statx of each, on one thread;
// with `tags`, also the tag attribute of each by its path; with `counts`,
// also the entries of each folder (open, getdents64, close), as the lister
// counts them for the size column.
double timeFloor(const std::string& dir, long long* checksum, bool tags = false, bool counts = false) {
    auto t0 = Clock::now();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::vector<std::string> names = namesIn(fd);
    long long sum = 0;
    std::string path = dir + "/";
    const size_t prefix = path.size();
    char value[256];
    for (const auto& n : names) {
        struct statx sx;
        if (::statx(fd, n.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            sum += static_cast<long long>(sx.stx_size);
            if (counts && S_ISDIR(sx.stx_mode)) {
                const int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
                if (sub >= 0) {
                    forEachEntry(sub, [&](const char*) { ++sum; });
                    ::close(sub);
                }
            }
        }
        if (tags) {
            path.resize(prefix);
            path += n;
            if (const ssize_t r = ::lgetxattr(path.c_str(), platform::kTagsAttribute, value, sizeof value); r > 0)
                sum += r;
        }
    }
    ::close(fd);
    *checksum = sum;
    return ms(Clock::now() - t0);
}

// The lister as a pane uses it: every value but the tags, which the pane
// reads after showing the items (timeLateTags).
double timeLister(const QByteArray& dir, qsizetype* items,
                  FileLister::TagReading tags = FileLister::TagReading::later) {
    auto t0 = Clock::now();
    DirectoryListing l = FileLister::list(dir, true, {}, tags);
    double t = ms(Clock::now() - t0);
    *items = l.items.size();
    return t;
}

// The read of those tags afterwards (the listing itself untimed).
double timeLateTags(const QByteArray& dir, qsizetype* tagged) {
    const DirectoryListing l = FileLister::list(dir, true, {}, FileLister::TagReading::later);
    auto t0 = Clock::now();
    const auto tags = FileLister::readTags(l.items);
    double t = ms(Clock::now() - t0);
    *tagged = tags.size();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string dir = argc > 1 ? argv[1] : std::string(BENCH_DATA_DIR) + "/listing-100k";
    int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    std::string parent = dir.substr(0, dir.find_last_of('/'));
    std::string mk = "mkdir -p '" + parent + "'";
    if (std::system(mk.c_str()) != 0) return 1;
    std::printf("bench_listing: %d entries in %s (%d runs each, median)\n", count, dir.c_str(), runs);
    ensureFolder(dir, count);
    const QByteArray folder = QFile::encodeName(QString::fromStdString(dir));

    // For profiling: BENCH_LISTING_ONLY=list:THREADS or tags:THREADS times
    // that alone, once per run, and prints each time.
    if (const char* only = std::getenv("BENCH_LISTING_ONLY")) {
        const std::string what = only;
        const std::size_t colon = what.find(':');
        FileLister::setMaxListingThreads(colon == std::string::npos ? 1 : std::atoi(what.c_str() + colon + 1));
        qsizetype n = 0;
        for (int i = 0; i < runs; ++i)
            std::printf("%.1f\n", what.rfind("tags", 0) == 0 ? timeLateTags(folder, &n) : timeLister(folder, &n));
        return 0;
    }
    // Warm the caches once.
    long long checksum = 0;
    qsizetype items = 0;
    timeFloor(dir, &checksum);
    timeLs(dir);
    timeLister(folder, &items);

    std::vector<double> lsT, floorT, tagsFloorT, countsFloorT, listT, list1T, listTags1T, lateTagsT;
    qsizetype tagged = 0;
    const int configured = FileLister::maxListingThreads();
    for (int i = 0; i < runs; ++i) {
        lsT.push_back(timeLs(dir));
        floorT.push_back(timeFloor(dir, &checksum));
        tagsFloorT.push_back(timeFloor(dir, &checksum, true));
        countsFloorT.push_back(timeFloor(dir, &checksum, false, true));
        FileLister::setMaxListingThreads(configured);
        listT.push_back(timeLister(folder, &items));
        lateTagsT.push_back(timeLateTags(folder, &tagged));
        FileLister::setMaxListingThreads(1);
        list1T.push_back(timeLister(folder, &items));
        listTags1T.push_back(timeLister(folder, &items, FileLister::TagReading::now));
    }
    FileLister::setMaxListingThreads(configured);

    // Memory held by one listing.
    malloc_trim(0);
    auto heap = [] { struct mallinfo2 m = mallinfo2(); return m.uordblks + m.hblkhd; };
    size_t before = heap();
    DirectoryListing held = FileLister::list(folder, true, {}, FileLister::TagReading::later);
    FileLister::applyTags(held.items, FileLister::readTags(held.items));
    size_t after = heap();
    double perItem = held.items.isEmpty() ? 0 : double(after - before) / double(held.items.size());

    const double ls = median(lsT), floor = median(floorT), tagsFloor = median(tagsFloorT),
                 countsFloor = median(countsFloorT), lister = median(listT),
                 lister1 = median(list1T), listerTags1 = median(listTags1T), lateTags = median(lateTagsT);
    const double equalWork = countsFloor;
    std::printf("  ls -l --color=never      %8.1f ms\n", ls);
    std::printf("  getdents+statx floor     %8.1f ms   (bare: no folder counted)\n", floor);
    std::printf("  the same counting folders%8.1f ms   (equal work: each folder's entries counted, as the Size column)\n",
                countsFloor);
    std::printf("  the same with tags read  %8.1f ms   (no folder counted)\n", tagsFloor);
    std::printf("  FileLister::list         %8.1f ms   (%lld items, up to %d threads)\n", lister,
                static_cast<long long>(items), configured);
    std::printf("  FileLister::list, 1 thr  %8.1f ms\n", lister1);
    std::printf("  the tags read after      %8.1f ms   (%lld tagged, up to %d threads)\n", lateTags,
                static_cast<long long>(tagged), configured);
    std::printf("  list with tags, 1 thr    %8.1f ms\n", listerTags1);
    std::printf("  ratio lister / ls        %8.2f   (goal <= 0.80)%s\n", lister / ls, lister / ls <= 0.8 ? "" : "  MISSED");
    std::printf("  ratio lister / bare floor%8.2f   (goal <= 0.50)%s\n", lister / floor,
                lister / floor <= 0.5 ? "" : "  MISSED");
    std::printf("  ratio 1 thread / ls      %8.2f\n", lister1 / ls);
    std::printf("  ratio 1 thread / equal-work floor %5.2f   (goal <= 1.30; floor counting folders)%s\n",
                lister1 / equalWork, lister1 / equalWork <= 1.3 ? "" : "  MISSED");
    std::printf("  ratio 1 thread / bare floor       %5.2f   (reference: the bare floor counts no folder)\n",
                lister1 / floor);
    std::printf("  ratio with tags, 1 thr / floor with tags %5.2f\n", listerTags1 / tagsFloor);
    std::printf("  memory per item          %8.0f bytes (sizeof(FileItem) %zu)\n", perItem, sizeof(FileItem));
    return 0;
}
