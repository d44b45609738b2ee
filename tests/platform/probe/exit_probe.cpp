// SPDX-License-Identifier: GPL-3.0-or-later
// Leaves work on the platform layers' own threads running and returns from
// main: "spawn" starts a long child (its reaper waits for it; the child's
// pid goes to standard output), "stuck" keeps an OwnedThread whose body
// does not stop within its grace. Either way the process must end at once
// and with status 0.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/ownedthread.h"
#include "platform/spawn.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    if (argc == 2 && std::strcmp(argv[1], "spawn") == 0) {
        const platform::SpawnResult r = platform::spawnDetached("/bin/sleep", {"30"});
        if (!r) return 2;
        std::printf("%d\n", static_cast<int>(r.pid));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "stuck") == 0) {
        static platform::OwnedThread stuck([](std::stop_token) { std::this_thread::sleep_for(30s); }, 200ms);
        return 0;
    }
    return 3;
}
