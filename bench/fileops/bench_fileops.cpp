// SPDX-License-Identifier: GPL-3.0-or-later
// The copy and move engine beside coreutils, in one run:
//  - a tree of about N GiB (--gib N, default 2: 20 files of 50 MB and
//    20,000 small ones of 4–100 KiB in folders of 200) copied on the same
//    volume by the executor and by `cp -a`, the median of five runs a side
//    taken in turns, the side that goes first changing every run
//    (goal: ≤ 1.05×);
//  - 10k small files copied as one selection, an entry each, by the
//    executor and by `cp -a -t` (goal: ≤ 1.05×);
//  - 10k items moved within one volume, by the executor and by `mv`
//    (goal: ≤ 1.0×);
//  - 1 GiB (--move-gib N) moved to /dev/shm, by the executor and by `mv`
//    (goal: ≤ 1.05×).
// --copy-only 1 runs the copies alone. Each side of a move runs on a fresh
// copy of the data, ours first, then the peer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "fileops/executor.h"

using namespace brindlex;
using namespace brindlex::FileOps;
namespace fs = std::filesystem;
using benchtools::Clock;
using benchtools::inTurns;

namespace {

QByteArray b(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }


// The copy's tree: per GiB, 10 files of 50 MB and 10,000 small files
// (4–100 KiB, in folders of 200).
void copyTree(const fs::path& root, std::uint64_t gib) {
    for (std::uint64_t i = 0; i < 10 * gib; ++i)
        benchtools::writeBytes(root / ("big" + std::to_string(i)), 50'000'000);
    for (std::uint64_t i = 0; i < 10'000 * gib; ++i) {
        const fs::path dir = root / ("s" + std::to_string(i / 200));
        if (i % 200 == 0) fs::create_directories(dir);
        benchtools::writeBytes(dir / ("f" + std::to_string(i)), 4096 + (i * 7919 % 98304));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    fs::path root = scratch.root();
    auto cp = benchtools::onPath("cp"), mv = benchtools::onPath("mv"), sh = benchtools::onPath("sh");
    if (!cp || !mv || !sh) {
        std::printf("bench_fileops: cp, mv or sh missing\n");
        return 1;
    }
    const std::uint64_t gib = benchtools::argValue(argc, argv, "--gib", 2), moveGib = benchtools::argValue(argc, argv, "--move-gib", 1);

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };

    // 1. Copy of the tree: five runs a side, in turns, each after a sync so
    // that neither side pays the other's write-back.
    copyTree(root / "tree", gib);
    {
        std::vector<double> ours, theirs;
        auto runOurs = [&] {
            ::sync();
            auto t = Clock::now();
            {
                // The task's state goes within the time: its clean-up counts.
                TransferState s(TransferMode::copy);
                executeTransfer({b(root / "tree"), b(root / "ours"), false}, s);
                if (!s.failures.empty()) std::printf("copy failed: %s\n", s.failures[0].reason.toStdString().c_str());
            }
            ours.push_back(msSince(t));
            fs::remove_all(root / "ours");
        };
        auto runTheirs = [&] {
            ::sync();
            auto peer = benchtools::timeRun({cp->string(), "-a", (root / "tree").string(), (root / "theirs").string()});
            if (peer) theirs.push_back(*peer);
            fs::remove_all(root / "theirs");
        };
        inTurns(runOurs, runTheirs);
        benchtools::reportRatio(("copy " + std::to_string(gib) + " GiB tree, same volume").c_str(), median(ours),
               theirs.empty() ? std::nullopt : std::optional<double>(median(theirs)), "cp -a", 1.05);
    }
    fs::remove_all(root / "tree");

    // 1b. 10k small files copied as one selection (one task, an entry each),
    // beside `cp -a -t` of the same files.
    {
        fs::create_directories(root / "selected");
        for (std::uint64_t i = 0; i < 10'000; ++i)
            benchtools::writeBytes(root / "selected" / ("f" + std::to_string(i)), 4096 + (i * 7919 % 57344));
        std::vector<fs::path> items;
        for (auto& e : fs::directory_iterator(root / "selected")) items.push_back(e.path());
        std::sort(items.begin(), items.end());
        std::vector<double> ours, theirs;
        auto runOurs = [&] {
            fs::create_directories(root / "sel-ours");
            ::sync();
            auto t = Clock::now();
            {
                TransferState s(TransferMode::copy);
                for (const auto& p : items) executeTransfer({b(p), b(root / "sel-ours" / p.filename()), false}, s);
                if (!s.failures.empty()) std::printf("copy failed: %s\n", s.failures[0].reason.toStdString().c_str());
            }
            ours.push_back(msSince(t));
            fs::remove_all(root / "sel-ours");
        };
        auto runTheirs = [&] {
            fs::create_directories(root / "sel-theirs");
            ::sync();
            auto peer = benchtools::timeRun({sh->string(), "-c",
                                             cp->string() + " -a -t '" + (root / "sel-theirs").string() + "' '" +
                                                 (root / "selected").string() + "'/*"});
            if (peer) theirs.push_back(*peer);
            fs::remove_all(root / "sel-theirs");
        };
        inTurns(runOurs, runTheirs);
        benchtools::reportRatio("copy of 10k selected small files", median(ours),
               theirs.empty() ? std::nullopt : std::optional<double>(median(theirs)), "cp -a", 1.05);
        fs::remove_all(root / "selected");
    }
    if (benchtools::argValue(argc, argv, "--copy-only", 0) != 0) return 0;

    // 2. Same-volume move of 10k items: the median of three runs a side,
    // taken in turns.
    {
        auto make = [&](const fs::path& dir) {
            fs::create_directories(dir);
            for (int i = 0; i < 10000; ++i) std::ofstream(dir / ("item-" + std::to_string(i)), std::ios::binary) << i;
        };
        std::vector<double> ours, theirs;
        for (int run = 0; run < 3; ++run) {
            make(root / "many");
            fs::create_directories(root / "many-ours");
            std::vector<fs::path> items;
            for (auto& e : fs::directory_iterator(root / "many")) items.push_back(e.path());
            std::sort(items.begin(), items.end());  // the order of a selection, and of the shell's glob
            auto t = Clock::now();
            TransferState s(TransferMode::move);
            for (const auto& p : items) executeTransfer({b(p), b(root / "many-ours" / p.filename()), false}, s);
            ours.push_back(msSince(t));
            fs::remove_all(root / "many-ours");
            fs::remove_all(root / "many");
            make(root / "many");
            fs::create_directories(root / "many-theirs");
            auto peer = benchtools::timeRun({sh->string(), "-c",
                                             mv->string() + " -t '" + (root / "many-theirs").string() + "' '" +
                                                 (root / "many").string() + "'/*"});
            if (peer) theirs.push_back(*peer);
            fs::remove_all(root / "many");
            fs::remove_all(root / "many-theirs");
        }
        benchtools::reportRatio("same-volume move of 10k items", median(ours),
               theirs.empty() ? std::nullopt : std::optional<double>(median(theirs)), "mv", 1.0);
    }

    // 3. 1 GiB moved to /dev/shm.
    {
        std::string t = "/dev/shm/brindlex-bench-XXXXXX";
        if (!::mkdtemp(t.data())) {
            std::printf("no /dev/shm\n");
            return 0;
        }
        fs::path shm = t;
        auto make = [&] {
            fs::create_directories(root / "big");
            for (std::uint64_t i = 0; i < moveGib * 4; ++i) benchtools::writeBytes(root / "big" / ("part" + std::to_string(i)), 256ull << 20);
            ::sync();
        };
        make();
        // A copy cancelled half-way leaves nothing behind.
        {
            TransferState c(TransferMode::copy);
            FileTaskControl* control = c.control.get();
            control->setOnBytesCopied([control](std::int64_t) {
                if (control->bytesDone() >= (512ll << 20)) control->cancel();
            });
            fs::create_directories(root / "cancelled");
            executeTransfer({b(root / "big"), b(root / "cancelled" / "big"), false}, c);
            bool empty = fs::is_empty(root / "cancelled");
            std::printf("%-34s %s\n", "cancelled copy of the 1 GiB folder", empty ? "left nothing behind" : "LEFT ITEMS BEHIND");
            fs::remove_all(root / "cancelled");
        }
        auto start = Clock::now();
        TransferState s(TransferMode::move);
        executeTransfer({b(root / "big"), b(shm / "ours"), false}, s);
        double ours = msSince(start);
        fs::remove_all(shm / "ours");
        make();
        auto peer = benchtools::timeRun({mv->string(), (root / "big").string(), (shm / "theirs").string()});
        fs::remove_all(shm);
        fs::remove_all(root / "big");
        benchtools::reportRatio(("move " + std::to_string(moveGib) + " GiB to /dev/shm").c_str(), ours, peer, "mv", 1.05);
    }
    return 0;
}
