// SPDX-License-Identifier: GPL-3.0-or-later
// brindlex-modelcheck PATH: loads the model file with the application's own
// settings and releases it. Exit status 0 when it loaded, 1 when it did not,
// 2 for a wrong command line; a file that makes the library abort ends this
// process by a signal, which the application counts as a failed load.
#include "ai/llamabridge/llamabridge.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: brindlex-modelcheck PATH\n", stderr);
        return 2;
    }
    // An abort should end this process at once, not start a debugger to
    // print where it happened.
    setenv("GGML_NO_BACKTRACE", "1", 1);
    lb_handle* h = lb_load(argv[1], 2048, -1);
    if (!h) return 1;
    lb_free(h);
    return 0;
}
