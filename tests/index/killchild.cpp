// SPDX-License-Identifier: GPL-3.0-or-later
// The child that the kill tests end with SIGKILL at a random moment:
// "index DB ROOT" runs full passes over the tree until it is killed;
// "migrate DB" opens a legacy file, which migrates it.
#include <cstdio>
#include <cstring>
#include <string>

#include "index/indexstore.h"
#include "index/pipeline.h"
#include "index/walcheckpointer.h"
#include "testfiles.h"

using namespace brindlex;

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "migrate") == 0) {
        ContentIndexDatabase db(argv[2]);
        std::printf("%lld\n", static_cast<long long>(db.count()));
        return 0;
    }
    // "index-small-log": the log is copied after commits of 8 pages and
    // caught up by the writer past 64, so that the copies on the worker and
    // the writer's own both run many times in a short life.
    const bool smallLog = argc >= 4 && std::strcmp(argv[1], "index-small-log") == 0;
    if (argc < 4 || (std::strcmp(argv[1], "index") != 0 && !smallLog)) return 2;
    if (smallLog) WalCheckpointer::setLimits({8, 64});
    IndexStore store(argv[2]);
    PipelineHooks hooks;
    int round = 0;
    hooks.extract = [&round](const std::string& path, std::stop_token) {
        // A new text each round, so that every pass rewrites every row.
        return ExtractionResult{testfiles::slurp(path) + " round" + std::to_string(round), "text"};
    };
    for (;; ++round) {
        // Each round changes every file's size, so every row is written again.
        store.call([](ContentIndexDatabase& db) { db.reset(); });
        ContentIndexPipeline::runFullPass({argv[3]}, {}, store, {}, hooks);
    }
}
