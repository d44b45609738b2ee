// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the pane model on a generated folder of 100,000 entries:
//  1. a pane navigates to the folder until its sorted items are published
//     (listing on the listing pool, sort, hand-back to the main thread),
//     beside GNU `ls -l --color=never` on the same folder (output to
//     /dev/null); the goal is at most 0.2 times the time of ls; the tags,
//     read after the items are shown, are timed until they are in too;
//  2. re-sorting the 100k items by name and by size, alone and through the
//     pane's background re-sort until publication.
//  3. the heap the collation keys of a sort by name hold (beside
//     QCollator's own keys of the same names) and the sort's peak.
// Each figure is the median of several runs. Usage:
//   bench_browserstate [folder-to-create-or-reuse] [entries]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "benchsupport.h"
#include "browserstate/browserstate.h"
#include "browserstate/listingorder.h"
#include "browserstate/panestate.h"
#include "platform/collation.h"

using namespace brindlex;
using benchtools::Clock;
using benchtools::median;
using benchtools::ms;

namespace {


bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Creates `count` files (a tenth of them folders) unless the folder holds them.
void ensureFolder(const QString& dir, int count) {
    QDir d(dir);
    if (d.exists() && static_cast<int>(d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()) == count) return;
    d.removeRecursively();
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        const QString path = QString("%1/Entry %2 %3").arg(dir).arg(i % 977).arg(i);
        if (i % 10 == 0) {
            ::mkdir(QFile::encodeName(path).constData(), 0755);
        } else {
            const int fd = ::open(QFile::encodeName(path + ".txt").constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) {
                const std::string bytes(static_cast<std::size_t>(i % 4096), 'x');
                (void)!::write(fd, bytes.data(), bytes.size());
                ::close(fd);
            }
        }
    }
}

double timeLs(const QString& dir) {
    static const auto ls = benchtools::onPath("ls");
    if (!ls) return 0;
    return benchtools::timeRun({ls->string(), "-l", "--color=never", QFile::encodeName(dir).toStdString()}).value_or(0);
}

// The state store kept in memory: the bench measures listing, not state files.
class NullStore : public StateStore {
public:
    std::optional<Store::FView> folderView(const QByteArray&) override { return std::nullopt; }
    std::optional<QString> folderViewMode(const QByteArray&) override { return std::nullopt; }
    void setFolderSort(const QString&, bool, const QByteArray&) override {}
    void setFolderViewMode(const QString&, const QByteArray&) override {}
    void recordVisit(const QByteArray&) override {}
    std::optional<Store::Session> session() override { return std::nullopt; }
    void saveSession(const Store::Session&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QCoreApplication::applicationDirPath() + "/bench-data/browserstate-100k";
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    ensureFolder(dir, count);
    const QByteArray folder = QFile::encodeName(QDir(dir).absolutePath());
    const QByteArray empty = QFile::encodeName(QDir(dir).absolutePath() + "-empty");
    QDir().mkpath(QFile::decodeName(empty));
    constexpr int runs = 7;

    // Warm the caches for both sides.
    timeLs(dir);
    std::vector<double> lsTimes, paneTimes, taggedTimes;
    NullStore store;
    auto window = std::make_shared<WindowServices>(*WindowServices::standard());
    window->homeFolder = [empty] { return empty; };
    BrowserState w(ListingServices::standard(), window, &store);
    PaneState* pane = w.activePane();
    auto loaded = [&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; };
    pane->navigate(empty);
    waitUntil(loaded);
    qsizetype published = 0;
    for (int r = 0; r < runs + 1; ++r) {
        lsTimes.push_back(timeLs(dir));
        const auto t0 = Clock::now();
        pane->navigate(folder, {.pushHistory = true});
        if (!waitUntil(loaded)) {
            std::fprintf(stderr, "the listing did not arrive\n");
            return 1;
        }
        paneTimes.push_back(ms(Clock::now() - t0));
        waitUntil([&] { return !pane->tagsPending(); });
        taggedTimes.push_back(ms(Clock::now() - t0));
        published = pane->items().size();
        pane->navigate(empty, {.pushHistory = true});
        waitUntil(loaded);
    }
    lsTimes.erase(lsTimes.begin());  // first pair: warm-up
    paneTimes.erase(paneTimes.begin());
    taggedTimes.erase(taggedTimes.begin());
    const double ls = median(lsTimes), nav = median(paneTimes);
    std::printf("folder: %s (%lld entries published)\n", dir.toLocal8Bit().constData(),
                static_cast<long long>(published));
    std::printf("ls -l --color=never:              %8.1f ms\n", ls);
    std::printf("pane navigate until published:    %8.1f ms   ratio %.2fx ls (goal <= 0.20x)%s\n", nav, nav / ls,
                nav / ls <= 0.2 ? "" : "  MISSED");
    std::printf("  and until its tags are read:    %8.1f ms   ratio %.2fx ls\n", median(taggedTimes),
                median(taggedTimes) / ls);

    // Re-sorting the listing: the sort alone and through the pane.
    pane->navigate(folder, {.pushHistory = true});
    waitUntil(loaded);
    const QList<FileItem> items = pane->items();
    for (SortKey key : {SortKey::name, SortKey::size}) {
        std::vector<double> alone, throughPane;
        for (int r = 0; r < runs; ++r) {
            QList<FileItem> copy = items;
            const auto t0 = Clock::now();
            sortListing(copy, key, r % 2 == 0);
            alone.push_back(ms(Clock::now() - t0));

            const long long rev = pane->itemsRevision();
            const auto t1 = Clock::now();
            pane->setSort(key, r % 2 != 0);
            if (pane->sortKey() == key && pane->itemsRevision() == rev) waitUntil([&] { return pane->itemsRevision() != rev; });
            throughPane.push_back(ms(Clock::now() - t1));
            if (getenv("BENCH_VERBOSE")) std::printf("  %s run %d: alone %.1f pane %.1f\n", rawValue(key).toLocal8Bit().constData(), r, alone.back(), throughPane.back());
        }
        std::printf("re-sort 100k by %-4s: sort %7.1f ms (%.2fx ls), pane until published %7.1f ms (%.2fx ls)\n",
                    rawValue(key).toLocal8Bit().constData(), median(alone), median(alone) / ls,
                    median(throughPane), median(throughPane) / ls);
    }

    // The collation keys of a sort by name: the heap they hold at the peak,
    // beside QCollator's own keys of the same names.
    {
        auto heap = [] {
            struct mallinfo2 m = mallinfo2();
            return static_cast<long long>(m.uordblks + m.hblkhd);
        };
        malloc_trim(0);
        long long before = heap();
        {
            const QCollator c = makeNameCollator();
            std::vector<QCollatorSortKey> keys;
            keys.reserve(static_cast<std::size_t>(items.size()));
            for (const FileItem& i : items) keys.push_back(c.sortKey(i.shownName()));
            const double qt = double(heap() - before) / 1e6;
            keys.clear();
            keys.shrink_to_fit();
            malloc_trim(0);
            before = heap();
            platform::SortKeyBlock block(static_cast<std::size_t>(items.size()), static_cast<std::size_t>(items.size()));
            platform::NameCollator nc(nameCollationSettings());
            block.fillRun(0, nc, [&](std::size_t i, const auto& key) {
                const QString& n = items.at(static_cast<qsizetype>(i)).shownName();
                key(std::u16string_view(reinterpret_cast<const char16_t*>(n.utf16()), static_cast<std::size_t>(n.size())));
            });
            const double ours = double(heap() - before) / 1e6;
            std::printf("collation keys of 100k names: %.1f MB (QCollatorSortKey %.1f MB; goal <= 4 MB)%s\n", ours, qt,
                        ours <= 4 ? "" : "  MISSED");
        }
        // The whole sort's peak above the listing it sorts, sampled.
        QList<FileItem> copy = items;
        copy.detach();
        malloc_trim(0);
        before = heap();
        std::atomic<bool> done{false};
        long long peak = before;
        std::thread sampler([&] {
            while (!done.load()) {
                peak = std::max(peak, heap());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        sortListing(copy, SortKey::name, true);
        done = true;
        sampler.join();
        std::printf("sort by name, heap peak above the listing: %.1f MB\n", double(peak - before) / 1e6);
    }
    return 0;
}
