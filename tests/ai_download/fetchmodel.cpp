// SPDX-License-Identifier: GPL-3.0-or-later
// brindlex-test-fetchmodel TARGET SHA256 URL...: fetches one file as the
// application does (no retries' waits), for the test that kills a download
// midway and runs it again. Exit 0 when installed, 1 when it failed.
#include <cstdio>

#include "ai/download/fetcher.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    brindlex::ModelFetchRequest r;
    r.target = argv[1];
    r.sha256 = argv[2];
    for (int i = 3; i < argc; ++i) r.urls.emplace_back(argv[i]);
    brindlex::ModelFetcher::Config config;
    config.retryDelays = {0.1, 0.1, 0.1};
    config.idleTimeout = 60;
    const auto out = brindlex::ModelFetcher::fetch(r, config, {}, {});
    if (out.kind != brindlex::ModelFetcher::Outcome::Kind::ok) {
        std::fprintf(stderr, "%s\n", out.message.c_str());
        return 1;
    }
    return 0;
}
