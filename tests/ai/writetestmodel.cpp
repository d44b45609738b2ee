// SPDX-License-Identifier: GPL-3.0-or-later
// writetestmodel OUT: writes the smallest model of the tests (it ends its
// answer at once) to OUT, for the checks that run whole programs.
#include <cstdio>

#include "ggufwriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: writetestmodel OUT\n", stderr);
        return 2;
    }
    testmodels::Recipe recipe;
    recipe.first = testmodels::kImEnd;
    const std::string error = testmodels::writeModel(argv[1], recipe);
    if (error.empty()) return 0;
    std::fprintf(stderr, "writetestmodel: %s\n", error.c_str());
    return 1;
}
