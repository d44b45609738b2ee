// SPDX-License-Identifier: GPL-3.0-or-later
// bench_probe: "brindlex --permission-probe accessibility", exec to exit,
// against a floor program linked with the same libraries that only prints
// "1": the probe answers before anything of the application starts, so the
// two differ by what runs before main's first line. Median of many runs;
// prints both and the ratio.
#include <cstdio>

#include "benchsupport.h"

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    const int runs = 41;
    auto probe = benchtools::medianRun({BRINDLEX_PROGRAM, "--permission-probe", "accessibility"}, runs);
    auto floor = benchtools::medianRun({PROBE_FLOOR}, runs);
    if (!probe || !floor) {
        std::fprintf(stderr, "a program did not run\n");
        return 1;
    }
    std::printf("probe %8.2f ms  floor %8.2f ms  ratio %.2f (limit 1.1)\n", *probe, *floor, *probe / *floor);
    return 0;
}
