// SPDX-License-Identifier: GPL-3.0-or-later
// Copies with holes and without, beside `cp -a`:
//  - a 2 GiB file (--sparse-gib N) with 4 KiB of data at its start, copied
//    by the executor and by `cp -a --sparse=auto` (goal: ≤ 1.5× the time,
//    the same blocks allocated); prints the ratio and both block counts;
//  - a dense mixed tree (--dense-mib N, default 512) copied by the executor
//    and by `cp -a` (goal: ≤ 1.05×, that is: no slower than before).
// The median of three runs a side, in turns, each after a sync.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "benchsupport.h"
#include "fileops/executor.h"

using namespace brindlex;
using namespace brindlex::FileOps;
namespace fs = std::filesystem;

namespace {

QByteArray b(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

long long blocksOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) : -1;
}

// Our copy and cp's, three times each; the medians. `keep` leaves the last
// copies in place (named ours and theirs) for a look at them.
std::pair<double, std::optional<double>> race(const fs::path& from, const fs::path& root,
                                              const std::vector<std::string>& peer, bool keep) {
    std::vector<double> ours, theirs;
    for (int run = 0; run < 3; ++run) {
        const bool last = run == 2;
        ::sync();
        auto t = benchtools::Clock::now();
        TransferState s(TransferMode::copy);
        executeTransfer({b(from), b(root / "ours"), false}, s);
        ours.push_back(benchtools::ms(benchtools::Clock::now() - t));
        if (!s.failures.empty()) std::printf("copy failed: %s\n", s.failures[0].reason.toStdString().c_str());
        if (!(keep && last)) fs::remove_all(root / "ours");
        ::sync();
        std::vector<std::string> argv = peer;
        argv.push_back(from.string());
        argv.push_back((root / "theirs").string());
        if (auto r = benchtools::timeRun(argv)) theirs.push_back(*r);
        if (!(keep && last)) fs::remove_all(root / "theirs");
    }
    return {benchtools::median(ours), theirs.empty() ? std::nullopt : std::optional<double>(benchtools::median(theirs))};
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    fs::path root = scratch.root();
    auto cp = benchtools::onPath("cp");
    if (!cp) {
        std::printf("bench_sparsecopy: cp missing\n");
        return 1;
    }
    const std::uint64_t sparseGib = benchtools::argValue(argc, argv, "--sparse-gib", 2);
    const std::uint64_t denseMib = benchtools::argValue(argc, argv, "--dense-mib", 512);

    // 1. The sparse file.
    const fs::path sparse = root / "sparse.img";
    {
        int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string block(4096, 's');
        if (fd < 0 || ::pwrite(fd, block.data(), block.size(), 0) != 4096 ||
            ::ftruncate(fd, static_cast<off_t>(sparseGib << 30)) != 0) {
            std::printf("bench_sparsecopy: cannot make %s\n", sparse.c_str());
            return 1;
        }
        ::close(fd);
    }
    auto [ours, theirs] = race(sparse, root, {cp->string(), "-a", "--sparse=auto"}, true);
    benchtools::reportRatio(("copy " + std::to_string(sparseGib) + " GiB sparse file").c_str(), ours, theirs,
                            "cp -a --sparse=auto", 1.5);
    const long long source = blocksOf(sparse), mine = blocksOf(root / "ours"), peer = blocksOf(root / "theirs");
    std::printf("blocks allocated (512 B): source %lld, ours %lld, cp %lld: %s\n", source, mine, peer,
                mine >= 0 && mine <= peer ? "same or fewer" : "MORE THAN cp");
    fs::remove_all(root / "ours");
    fs::remove_all(root / "theirs");
    fs::remove(sparse);

    // 2. A dense tree: the extents walk must not cost a dense copy anything.
    benchtools::mixedTree(root / "tree", denseMib << 20);
    auto [denseOurs, denseTheirs] = race(root / "tree", root, {cp->string(), "-a"}, false);
    benchtools::reportRatio(("copy " + std::to_string(denseMib) + " MiB dense tree").c_str(), denseOurs, denseTheirs,
                            "cp -a", 1.05);
    return 0;
}
