// SPDX-License-Identifier: GPL-3.0-or-later
// The crash harness run long: --rounds N (default 300) rounds with larger
// trees, --seed S to repeat a run. Prints every lost original with the
// seed of its round; exit status 1 when anything was lost.
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "benchsupport.h"
#include "crashharness.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    crashharness::Options o;
    o.seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count() % 1000000);
    o.rounds = 300;
    o.filesPerTree = 60;
    o.maxDelayUs = 120000;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds") o.rounds = std::stoi(argv[i + 1]);
        if (a == "--seed") o.seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
    }
    std::string t = "/dev/shm/brindlex-crash-XXXXXX";
    if (!::mkdtemp(t.data())) {
        std::printf("bench_fileops_crash: no /dev/shm\n");
        return 1;
    }
    o.disk = scratch.root();
    o.shm = t;
    std::printf("crash harness: seed %u, %d rounds\n", o.seed, o.rounds);
    crashharness::Report r = crashharness::run(o);
    fs::remove_all(t);
    for (const auto& p : r.problems) std::printf("%s\n", p.c_str());
    std::printf("%d rounds, %d killed mid-way, %zu problems\n", r.rounds, r.killedMidway, r.problems.size());
    return r.problems.empty() ? 0 : 1;
}
