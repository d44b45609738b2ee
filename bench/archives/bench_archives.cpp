// SPDX-License-Identifier: GPL-3.0-or-later
// Compress and extract beside the archive tools run directly, in one run,
// over a mixed tree of --archive-mib N MiB (default 256; 1024 for the 1 GiB
// measure):
//  - the tree compressed by compressItems and by `zip -r -y -q` (goal ≤ 1.05×);
//  - its zip unpacked by extractArchive and by `unzip -q` (goal ≤ 1.05×);
//  - its tar unpacked by extractArchive and by `tar -xf` (goal ≤ 1.05×).
// Each measure is the median of three runs a side, taken in turns, each
// after a sync and on a fresh output.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchsupport.h"
#include "fileops/archives.h"

using namespace brindlex;
namespace fs = std::filesystem;
using benchtools::Clock;

namespace {

QByteArray b(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

// Ours and the peer's median over three runs in turns; `clean` runs after each.
void measure(const char* what, const char* peerName, const std::function<bool()>& ours,
             const std::vector<std::string>& peer, const std::function<void()>& clean) {
    std::vector<double> mine, theirs;
    bool failed = false;
    for (int run = 0; run < 3; ++run) {
        ::sync();
        const auto t = Clock::now();
        if (!ours()) failed = true;
        mine.push_back(benchtools::ms(Clock::now() - t));
        clean();
        ::sync();
        if (auto p = benchtools::timeRun(peer)) theirs.push_back(*p);
        clean();
    }
    if (failed) std::printf("%s: ours failed\n", what);
    benchtools::reportRatio(what, benchtools::median(mine),
                            theirs.empty() ? std::nullopt : std::optional<double>(benchtools::median(theirs)), peerName,
                            1.05);
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    const fs::path root = scratch.root();
    auto zip = benchtools::onPath("zip"), unzip = benchtools::onPath("unzip"), tar = benchtools::onPath("tar");
    if (!zip || !unzip || !tar) {
        std::printf("bench_archives: zip, unzip or tar missing\n");
        return 1;
    }
    for (bool extracting : {false, true})
        if (auto problem = FileOps::archiveToolProblem(extracting)) {
            std::printf("bench_archives: %s\n", problem->toStdString().c_str());
            return 1;
        }
    const std::uint64_t mib = benchtools::argValue(argc, argv, "--archive-mib", 256);
    const std::string size = std::to_string(mib) + " MiB";
    // The peers run from the tree's folder, as ours does.
    if (::chdir(root.c_str()) != 0) return 1;
    benchtools::mixedTree(root / "tree", mib << 20);

    auto report = [](const OpResult<QByteArray>& r) {
        if (!r.ok()) std::printf("  %s\n", errorMessage(*r.error).toStdString().c_str());
        return r.ok();
    };
    auto removeOutputs = [&] {
        for (const char* n : {"tree.zip", "peer.zip", "out"}) fs::remove_all(root / n);
    };
    measure(("compress " + size + " tree").c_str(), "zip -r",
            [&] { return report(FileOps::compressItems({b(root / "tree")}, nullptr)); },
            {zip->string(), "-r", "-y", "-q", "-nw", "peer.zip", "./tree"}, removeOutputs);

    // The archives to unpack, made once by the tools themselves.
    benchtools::timeRun({zip->string(), "-r", "-y", "-q", "-nw", "src.zip", "./tree"});
    benchtools::timeRun({tar->string(), "-cf", "src.tar", "./tree"});
    fs::remove_all(root / "tree");
    auto removeUnpacked = [&] {
        for (const char* n : {"src", "out"}) fs::remove_all(root / n);
        fs::create_directory(root / "out");
    };
    removeUnpacked();
    measure(("extract " + size + " zip").c_str(), "unzip",
            [&] { return report(FileOps::extractArchive(b(root / "src.zip"), nullptr)); },
            {unzip->string(), "-q", "src.zip", "-d", "out"}, removeUnpacked);
    measure(("extract " + size + " tar").c_str(), "tar -xf",
            [&] { return report(FileOps::extractArchive(b(root / "src.tar"), nullptr)); },
            {tar->string(), "-xf", "src.tar", "-C", "out"}, removeUnpacked);
    return 0;
}
