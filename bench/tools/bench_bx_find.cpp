// SPDX-License-Identifier: GPL-3.0-or-later
// "bx find" with a query that matches nothing, on a generated tree of 100k
// files in 10k folders, beside "find -iname" and "fdfind -j1" (one thread).
// All three walk the whole tree; the times are medians of several runs with
// a warm page cache.
//
//   bench_bx_find [--dir PARENT] [--runs N] [--keep]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "benchsupport.h"
#include "brindlex/registry.h"

using namespace benchtools;

int main(int argc, char** argv) {
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    Scratch scratch(argc, argv);
    const fs::path ws = scratch.root() / "tree";
    // 100 folders of 100 folders, 10 files each.
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 100; ++b) {
            fs::path dir = ws / ("group-" + std::to_string(a)) / ("folder-" + std::to_string(b));
            fs::create_directories(dir);
            for (int f = 0; f < 10; ++f) std::ofstream(dir / ("document-" + std::to_string(f) + ".txt"));
        }
    }
    auto added = brindlex::WorkspaceRegistry::shared().add(ws);
    if (!added) {
        std::fprintf(stderr, "could not add the workspace: %s\n", added.error().description().c_str());
        return 1;
    }
    const std::string query = "zqxjnomatch";
    std::printf("bx find, no match, 100000 files in 10100 folders, median of %d runs\n", runs);

    // The three commands take turns, so that a change in the machine's load
    // falls on all of them alike.
    struct Peer {
        std::string label;
        std::vector<std::string> argv;
        std::vector<double> times;
        bool failed = false;
    };
    std::vector<Peer> peers;
    peers.push_back({"bx find", {BX_PROGRAM, "find", query, "--root", added->id, "--json"}, {}});
    if (auto find = onPath("find")) {
        peers.push_back({"find -iname", {find->string(), ws.string(), "-iname", "*" + query + "*"}, {}});
    } else {
        std::printf("  find: not installed\n");
    }
    if (auto fd = onPath("fdfind")) {
        peers.push_back({"fdfind -j1", {fd->string(), "-j1", "--no-ignore", "-i", query, ws.string()}, {}});
    } else {
        std::printf("  fdfind: not installed (Debian package fd-find)\n");
    }
    for (int round = 0; round <= runs; ++round) {
        for (auto& peer : peers) {
            auto t = timeRun(peer.argv);
            if (!t) peer.failed = true;
            if (t && round > 0) peer.times.push_back(*t);  // round 0 warms the cache
        }
    }
    if (peers[0].failed) {
        std::fprintf(stderr, "bx find failed\n");
        return 1;
    }
    const double bx = percentile(peers[0].times, 50);
    for (const auto& peer : peers) {
        if (peer.failed) {
            std::printf("  %-14s failed\n", peer.label.c_str());
            continue;
        }
        double t = percentile(peer.times, 50);
        std::printf("  %-14s %10s ms", peer.label.c_str(), fixed(t).c_str());
        if (&peer != &peers[0]) std::printf("   bx/%s = %s", peer.label.substr(0, peer.label.find(' ')).c_str(), fixed(bx / t).c_str());
        std::printf("\n");
    }
    std::printf("  goal: bx/find <= 1 and bx/fdfind <= 1\n");
    return 0;
}
