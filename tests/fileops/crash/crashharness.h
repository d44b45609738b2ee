// SPDX-License-Identifier: GPL-3.0-or-later
// Rounds of the crash harness: generate trees (deterministic from the seed),
// start the child, SIGKILL it after a random delay, run the launch recovery
// (restore), then check that every original file is byte-identical
// somewhere: at its source, its destination, in the Trash or under a name
// the ledger gave back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace crashharness {

struct Options {
    unsigned seed = 1;
    int rounds = 4;
    std::filesystem::path disk;  // a folder on the disk file system
    std::filesystem::path shm;   // a folder on a second volume
    int maxDelayUs = 40000;  // the child runs for some tens of ms
    int filesPerTree = 24;
};

struct Report {
    int rounds = 0;
    int killedMidway = 0;              // children (copy and undo) still running when killed
    std::vector<std::string> problems;  // each names its round's seed
};

Report run(const Options& options);

}  // namespace crashharness
