// SPDX-License-Identifier: GPL-3.0-or-later
// A program that installs the crash marker as the application does and then
// ends in the way its argument names: "segv" (a fault in its own code),
// "abort", "throw" (an uncaught exception), "hang" (waits to be killed) or
// "exit" (ends cleanly, as the application's shutdown does).
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "shell/crashmarker.h"

// Global and not inlined, so that their frames carry their names; the
// address is read at run time, so the compiler cannot turn the fault into a
// trap instruction.
int* volatile gNowhere = nullptr;
__attribute__((noinline)) void probeFaultHere() { *static_cast<volatile int*>(gNowhere) = 42; }
// Called through a pointer the compiler cannot see through, so the return
// address stays inside probeAbortHere rather than past its end.
void (*volatile gAbort)() = std::abort;
__attribute__((noinline)) void probeAbortHere() {
    gAbort();
    gNowhere = nullptr;
}
__attribute__((noinline)) void probeThrowHere() { throw std::runtime_error("probe failure"); }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (!brindlex::CrashMarker::install()) return 3;
    const char* mode = argv[1];
    if (std::strcmp(mode, "segv") == 0) probeFaultHere();
    if (std::strcmp(mode, "abort") == 0) probeAbortHere();
    if (std::strcmp(mode, "throw") == 0) probeThrowHere();
    if (std::strcmp(mode, "hang") == 0) {
        for (;;) ::pause();
    }
    if (std::strcmp(mode, "exit") == 0) {
        brindlex::CrashMarker::markCleanExit();
        return 0;
    }
    return 2;
}
