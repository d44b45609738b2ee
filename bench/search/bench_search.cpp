// SPDX-License-Identifier: GPL-3.0-or-later
// The pane search measured against fd and std::stable_sort (see CMakeLists).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "benchsupport.h"
#include "corpus.h"
#include "index/indexstore.h"
#include "index/pipeline.h"
#include "search/panesearch.h"
#include "search/recursivesearch.h"
#include "search/resultorder.h"

using namespace brindlex;
using namespace benchtools;

namespace {

fs::path makeTree() {
    const fs::path root = fs::path(BENCH_DATA_DIR) / "search-tree-2";
    if (fs::exists(root / ".done")) return root;
    fs::remove_all(root);
    // Chinese names of two to four characters drawn from a pool, so that
    // nearly every name is a run of its own (no cache answers for the rest).
    static const char* const pool[] = {"年", "度", "报", "告", "项", "目", "资", "料", "合", "同", "发", "票", "照", "片",
                                       "会", "议", "记", "录", "计", "划", "预", "算", "设", "计", "方", "案", "总", "结",
                                       "通", "知", "简", "历", "证", "书", "申", "请", "表", "格", "重", "庆"};
    std::mt19937 rng(11);
    auto chinese = [&] {
        std::string out;
        const int len = 2 + static_cast<int>(rng() % 3);
        for (int k = 0; k < len; ++k) out += pool[rng() % (sizeof pool / sizeof *pool)];
        return out;
    };
    int n = 0;
    for (int top = 0; top < 10; ++top)
        for (int sub = 0; sub < 100; ++sub) {
            const fs::path folder = root / ("top" + std::to_string(top)) / ("folder " + std::to_string(sub));
            fs::create_directories(folder);
            for (int i = 0; i < 99; ++i, ++n) {
                const std::string name = n % 10 == 0 ? chinese() + " " + std::to_string(n) + ".txt"
                                                     : "document " + std::to_string(n) + ".txt";
                std::ofstream(folder / name);
            }
        }
    std::ofstream(root / ".done");
    return root;
}

double walkMs(const fs::path& root, const QString& query, int runs, double* firstBatchMs = nullptr) {
    std::vector<double> samples;
    for (int r = runs == 0 ? -1 : 0; r <= runs; ++r) {
        RecursiveSearch::Config c;
        c.root = QByteArray::fromStdString(root.string());
        c.query = query;
        c.limit = 5000;
        CancelFlag flag;
        const auto start = Clock::now();
        double first = -1;
        RecursiveSearch::run(c, flag, [&](QList<FileItem>) {
            if (first < 0) first = ms(Clock::now() - start);
        });
        if (r != 0) samples.push_back(ms(Clock::now() - start));
        if (firstBatchMs && r == runs) *firstBatchMs = first;
        if (r < 0) break;
    }
    return median(samples);
}

FileItem item(int i, std::mt19937& rng) {
    FileItem f;
    f.name = QStringLiteral("file %1").arg(rng() % 100000);
    f.url = "/r/" + QByteArray::number(i % 97) + "/" + f.name.toUtf8() + QByteArray::number(i);
    f.size = rng() % 1000000;
    return f;
}

// The content scope's corpus (the index bench's generator, 100 MB) and its
// index, made once in /var/tmp and reused: the index never enters a folder
// named "build", so the build tree will not do.
fs::path makeIndexedCorpus(fs::path* indexFile) {
    const fs::path root = "/var/tmp/brindlex-bench-search-content-100";
    *indexFile = root / "index" / "content-index.sqlite";
    if (fs::exists(root / ".done")) return root / "corpus";
    fs::remove_all(root);
    std::mt19937 rng(20261227);
    makeCorpus(root / "corpus", std::uint64_t(100) << 20, rng);
    {
        IndexStore store(*indexFile);
        ContentIndexPipeline::runFullPass({(root / "corpus").string()}, {}, store, {}, {});
    }
    std::ofstream(root / ".done");
    return root / "corpus";
}

struct BenchPane : SearchPane {
    QString text;
    QSet<QByteArray> selected;
    QList<FileItem> listing;
    QByteArray root = "/";
    QString filterText() const override { return text; }
    void setFilterText(const QString& t) override { text = t; }
    const QSet<QByteArray> selection() const override { return selected; }
    void setSelection(const QSet<QByteArray>& s) override { selected = s; }
    const QList<FileItem>& items() const override { return listing; }
    QByteArray searchRoot() const override { return root; }
    bool showsHidden() const override { return false; }
};

// A content-scope run from the end of the typing pause to the published
// results: the index's search on its thread, the hits back on the main
// thread, their items made on the search pool and published, as the window
// does (the content index's own search, without its switch and roots).
double contentRunMs(QCoreApplication& app, IndexStore& store, const QString& word, qsizetype* hits) {
    SearchEngines e = SearchEngines::standard();
    e.contentIndex = [] { return static_cast<ContentIndex*>(nullptr); };
    e.contentEnabled = [] { return true; };
    e.contentSearch = [&store](const QString& query, int limit, std::function<void(QList<ContentHit>)> done,
                               std::stop_token stop) {
        store.post([q = query.toStdString(), limit, done, stop](ContentIndexDatabase& db) {
            QList<ContentHit> out;
            for (const ContentIndexSearchRow& row : db.search(q, limit, stop))
                out.append({QByteArray::fromStdString(row.path), QString::fromStdString(row.snippet)});
            QMetaObject::invokeMethod(QCoreApplication::instance(), [done, out] { done(out); }, Qt::QueuedConnection);
        });
    };
    e.after = [](int, QObject* context, std::function<void()> fire) { QTimer::singleShot(0, context, std::move(fire)); };
    std::vector<double> samples;
    for (int r = 0; r < 8; ++r) {
        BenchPane pane;
        PaneSearch search;
        search.setEngines(e);
        search.setPane(&pane);
        search.setScope(SearchScope::content);
        pane.text = word;
        const auto start = Clock::now();
        search.queryDidChange();
        app.processEvents();
        while ((search.phase() == SearchPhase::searching() || search.phase() == SearchPhase::idle()) &&
               Clock::now() - start < std::chrono::seconds(10))
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (r > 0) samples.push_back(ms(Clock::now() - start));
        *hits = search.results().size();
        search.setPane(nullptr);
    }
    return median(samples);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const fs::path root = makeTree();
    std::printf("tree: %s (100,000 files in 1,000 folders, a tenth of the names Chinese)\n", root.c_str());
    const auto fd = onPath("fdfind");
    // The first walk of the thread: no transliterated run is kept yet.
    const double cold = walkMs(root, QStringLiteral("zzqqxx"), 0);
    const double coldPlain = walkMs(root, QStringLiteral("zz-qq"), 1);
    reportRatio("pinyin, first walk of a thread", cold, coldPlain, "the walk without pinyin", 2.0);

    // No match: the walk and the name test of every entry.
    const double none = walkMs(root, QStringLiteral("zzqqxx"), 5);
    std::optional<double> fdOne, fdPar;
    if (fd) {
        fdOne = medianRun({fd->string(), "-j1", "-I", "-i", "zzqqxx", root.string()}, 5);
        fdPar = medianRun({fd->string(), "-I", "-i", "zzqqxx", root.string()}, 5);
    }
    reportRatio("no match vs fd -j1", none, fdOne, "fdfind -j1 -I -i", 1.0);
    reportRatio("no match vs fd (parallel)", none, fdPar, "fdfind -I -i", 1.5);

    // A word that may match by pinyin makes every Chinese name transliterated;
    // a word with a hyphen may not, so it is the plain path.
    const double plain = walkMs(root, QStringLiteral("zz-qq"), 5);
    const double pinyin = walkMs(root, QStringLiteral("zzqqxx"), 5);
    reportRatio("pinyin vs plain", pinyin, plain, "the same walk without pinyin", 2.0);

    double first = 0;
    const double many = walkMs(root, QStringLiteral("document"), 3, &first);
    std::printf("5000 matches: %s ms in all, the first batch after %s ms\n", fixed(many).c_str(), fixed(first).c_str());
    double firstPinyin = 0;
    walkMs(root, QStringLiteral("bg"), 3, &firstPinyin);
    std::printf("pinyin initials (bg): first batch after %s ms\n", fixed(firstPinyin).c_str());

    // 50k results: a sort by size, a merge of 200, beside std::stable_sort
    // of the same items with a plain size-then-name comparison.
    std::mt19937 rng(7);
    QList<FileItem> results;
    for (int i = 0; i < 50000; ++i) results.append(item(i, rng));
    std::vector<double> ours, peer, merges;
    for (int r = 0; r < 5; ++r) {
        QList<FileItem> a = results, b = results;
        auto t = Clock::now();
        sortResults(a, SortKey::size, true);
        ours.push_back(ms(Clock::now() - t));
        t = Clock::now();
        std::stable_sort(b.begin(), b.end(), [](const FileItem& x, const FileItem& y) {
            if (x.size != y.size) return x.size < y.size;
            return x.name.compare(y.name, Qt::CaseInsensitive) < 0;
        });
        peer.push_back(ms(Clock::now() - t));
        QList<FileItem> batch;
        for (int i = 0; i < 200; ++i) batch.append(item(100000 + i, rng));
        t = Clock::now();
        sortResults(batch, SortKey::size, true);
        const QList<FileItem> merged = mergeSortedResults(a, batch, SortKey::size, true);
        merges.push_back(ms(Clock::now() - t));
        if (merged.size() != 50200) return 1;
    }
    reportRatio("re-sort 50k by size", median(ours), median(peer), "std::stable_sort", 1.5);
    reportRatio("merge 200 into 50k", median(merges), median(peer), "std::stable_sort of 50k", 1.5);

    // The main thread's longest gap while 50k are sorted off it.
    QElapsedTimer gapClock;
    gapClock.start();
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = gapClock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    bool done = false;
    gapClock.restart();
    sortedResults(results, SortKey::size, true, [&](QList<FileItem>) { done = true; });
    while (!done) app.processEvents(QEventLoop::AllEvents, 5);
    std::printf("main thread while 50k sort off it: longest stall %lld ms (goal <= 16)\n", static_cast<long long>(worst));

    // The content scope on the index bench's corpus, words with few hits,
    // beside rg looking for the whole word in any case.
    fs::path indexFile;
    const fs::path corpus = makeIndexedCorpus(&indexFile);
    IndexStore store(indexFile);
    const auto rg = onPath("rg");
    for (const char* word : {"zephyrine3", "zephyrine0", "麒麟瑞雪"}) {
        qsizetype hits = 0;
        const double t = contentRunMs(app, store, QString::fromUtf8(word), &hits);
        std::optional<double> peerMs;
        if (rg) peerMs = medianRun({rg->string(), "-l", "-i", "-w", word, corpus.string()}, 5);
        const std::string what = "content \"" + std::string(word) + "\" (" + std::to_string(hits) + " hits)";
        reportRatio(what.c_str(), t, peerMs, "rg -l -i -w", 0.1);
    }
    return 0;
}
