// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the model download's fetch against the programs a user would
// reach for, on a 1 GiB file served by the loopback mirror (sendfile), and
// prints each ratio (ours / peer; the goal in brackets):
//  - the whole fetch (written, hashed, checked, installed) against
//    `curl -s -o FILE URL` [<= 1.25];
//  - the same against curl followed by `openssl dgst -sha256 FILE` [<= 0.85];
//  - rebuilding the resume state of a partial file (hashPrefix) against
//    `openssl dgst -sha256` of it [<= 1.1].
// Each figure is the median of several runs. A missing peer skips its line.
// Usage: bench_download [--dir DIR] [--keep] [--mib N] [--runs N]
#include <cstdio>

#include "ai/download/fetcher.h"
#include "benchsupport.h"
#include "loopmirror.h"

using namespace brindlex;
using benchtools::Clock;
using benchtools::ms;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    const std::uint64_t mib = benchtools::argValue(argc, argv, "--mib", 1024);
    const int runs = static_cast<int>(benchtools::argValue(argc, argv, "--runs", 5));
    const fs::path served = scratch.root() / "served.gguf";
    benchtools::writeBytes(served, mib << 20);
    const auto hashed = ModelFetcher::hashPrefix(served, static_cast<std::int64_t>(mib << 20));
    if (!hashed) return 1;
    LoopMirror mirror(served, scratch.root() / "log.jsonl");
    if (!mirror.port()) {
        std::fprintf(stderr, "bench_download: the mirror did not start\n");
        return 1;
    }

    std::vector<double> ours;
    for (int i = 0; i <= runs; ++i) {
        ModelFetchRequest r;
        r.urls = {mirror.url()};
        r.sha256 = hashed->first.hex();
        r.target = scratch.root() / "models" / "model.gguf";
        fs::remove(r.target);
        const auto started = Clock::now();
        const auto out = ModelFetcher::fetch(r, {}, {}, {});
        const double took = ms(Clock::now() - started);
        if (out.kind != ModelFetcher::Outcome::Kind::ok) {
            std::fprintf(stderr, "bench_download: %s\n", out.message.c_str());
            return 1;
        }
        if (i) ours.push_back(took);  // the first run warms the page cache
    }
    const double fetchMs = benchtools::median(ours);

    const auto curl = benchtools::onPath("curl");
    const auto openssl = benchtools::onPath("openssl");
    const std::string copy = (scratch.root() / "curl.out").string();
    std::optional<double> curlMs, curlHashMs;
    if (curl) curlMs = benchtools::medianRun({curl->string(), "-s", "-o", copy, mirror.url()}, runs);
    if (curl && openssl && curlMs) {
        const auto dgst = benchtools::medianRun({openssl->string(), "dgst", "-sha256", copy}, runs);
        if (dgst) curlHashMs = *curlMs + *dgst;
    }
    benchtools::reportRatio("fetch 1 GiB vs curl -s -o", fetchMs, curlMs, "curl", 1.25);
    benchtools::reportRatio("fetch 1 GiB vs curl + openssl dgst", fetchMs, curlHashMs, "curl+openssl", 0.85);

    std::vector<double> prefix;
    for (int i = 0; i <= runs; ++i) {
        const auto started = Clock::now();
        (void)ModelFetcher::hashPrefix(served, static_cast<std::int64_t>(mib << 20));
        if (i) prefix.push_back(ms(Clock::now() - started));
    }
    std::optional<double> dgstMs;
    if (openssl) dgstMs = benchtools::medianRun({openssl->string(), "dgst", "-sha256", served.string()}, runs);
    benchtools::reportRatio("hashPrefix vs openssl dgst -sha256", benchtools::median(prefix), dgstMs, "openssl", 1.1);
    return 0;
}
