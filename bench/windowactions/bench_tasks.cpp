// SPDX-License-Identifier: GPL-3.0-or-later
// File tasks and the undo journal beside their peers, in one run:
//  - a mixed tree (--gib N, default 2) pasted through the window's whole
//    pipeline (conflict scan, file task, executor, completion with the undo
//    record) and copied by `cp -a` (goal: ≤ 1.05×);
//  - a 100k-line undo journal read whole by a fresh journal object and by
//    `jq -c .` (goal: ≤ 1.0×);
//  - 1000 questions for the next undo of an unchanged journal: the bytes
//    read (goal: none) and the time per question.
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "benchsupport.h"
#include "benchwindow.h"
#include "browserstate/browserstate.h"
#include "fileops/filetaskcenter.h"
#include "fileops/undojournal.h"
#include "windowactions/windowtaskhost.h"

using namespace brindlex;
namespace fs = std::filesystem;
using benchtools::Clock;

namespace {

QByteArray b(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

// Bytes this process has read through read(2) and friends so far.
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

double pasteThroughTheWindow(BrowserState& window, const fs::path& tree, const fs::path& into) {
    fs::create_directories(into);
    window.setStatus({});
    TransferRequest r;
    r.entries = {TransferEntry{b(tree), b(into / tree.filename()), false}};
    r.destination = b(into);
    r.undoName = r.reportLabel = QStringLiteral("粘贴");
    r.doneMessage = [](long long n) { return QString::number(n); };
    auto t = Clock::now();
    transfer(window, r);
    benchwindow::waitForTask(window);
    return benchtools::ms(Clock::now() - t);
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    QCoreApplication app(argc, argv);
    fs::path root = scratch.root();
    auto cp = benchtools::onPath("cp"), jq = benchtools::onPath("jq"), sh = benchtools::onPath("sh");
    const std::uint64_t gib = benchtools::argValue(argc, argv, "--gib", 2);

    // 1. The paste, median of three a side, in turns, each after a sync.
    if (cp) {
        benchtools::mixedTree(root / "tree", gib << 30);
        BrowserState window;
        UndoJournal journal(root / "paste-journal.jsonl");
        window.undoJournal = &journal;
        std::vector<double> ours, theirs;
        for (int run = 0; run < 3; ++run) {
            ::sync();
            ours.push_back(pasteThroughTheWindow(window, root / "tree", root / "ours"));
            fs::remove_all(root / "ours");
            ::sync();
            auto peer = benchtools::timeRun({cp->string(), "-a", (root / "tree").string(), (root / "theirs").string()});
            if (peer) theirs.push_back(*peer);
            fs::remove_all(root / "theirs");
        }
        benchtools::reportRatio(("paste of a " + std::to_string(gib) + " GiB mixed tree").c_str(), benchtools::median(ours),
               theirs.empty() ? std::nullopt : std::optional<double>(benchtools::median(theirs)), "cp -a", 1.05);
        fs::remove_all(root / "tree");
    }

    // 2. A 100k-line journal read whole.
    const fs::path file = root / "undo-journal.jsonl";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 100000; ++i) {
            UndoJournalEntry e;
            e.id = QStringLiteral("%1").arg(i, 36, 10, QLatin1Char('0'));
            e.event = i % 3 == 2 ? QStringLiteral("undone") : QStringLiteral("applied");
            e.name = QStringLiteral("移动");
            e.kind = UndoKind::move;
            e.ts = 1700000000 + i;
            for (int k = 0; k < 3; ++k)
                e.pairs.push_back(UndoPair{"/home/user/Documents/folder/file-" + QByteArray::number(i * 3 + k) + ".txt",
                                           "/home/user/Archive/file-" + QByteArray::number(i * 3 + k) + ".txt",
                                           {}, {}, {}, {}, {}});
            out << *encodeEntry(e) << '\n';
        }
    }
    {
        std::vector<double> ours;
        std::size_t stack = 0;
        for (int run = 0; run < 5; ++run) {
            auto t = Clock::now();
            UndoJournal fresh(file);
            fresh.syncFromDisk();
            ours.push_back(benchtools::ms(Clock::now() - t));
            stack = fresh.undoableStack().size();
        }
        std::optional<double> peer;
        if (jq && sh) peer = benchtools::medianRun({sh->string(), "-c", jq->string() + " -c . '" + file.string() + "' >/dev/null"}, 5);
        benchtools::reportRatio("re-read of a 100k-line journal", benchtools::median(ours), peer, "jq -c .", 1.0);
        std::printf("%-40s %zu entries undoable\n", "", stack);
    }

    // 3. Asking an unchanged journal.
    {
        UndoJournal journal(file);
        journal.peekUndoable();
        const int reloads = journal.fullReloadCount();
        const long long before = bytesRead();
        auto t = Clock::now();
        for (int i = 0; i < 1000; ++i) journal.peekUndoable();
        double each = benchtools::ms(Clock::now() - t) / 1000;
        const long long read = bytesRead() - before;
        // What reading /proc/self/io itself counts, measured the same way.
        const long long probeA = bytesRead();
        const long long overhead = bytesRead() - probeA;
        std::printf("%-40s %lld bytes read, %d re-reads, %.4f ms each (goal: no bytes)\n",
                    "1000 peeks of an unchanged journal", read - overhead, journal.fullReloadCount() - reloads, each);
    }
    return 0;
}
