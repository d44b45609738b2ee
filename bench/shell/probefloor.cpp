// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the permission probe: linked with everything the brindlex
// program links, it prints the answer at once, as the probe does at its
// best.
#include <cstdio>

int main() {
    std::fputs("1\n", stdout);
    return 0;
}
