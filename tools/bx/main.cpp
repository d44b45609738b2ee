// SPDX-License-Identifier: GPL-3.0-or-later
// bx's entry point: hands argv to the commands and writes what they print.
#include <cerrno>
#include <string>
#include <vector>

#include <unistd.h>

#include "brindlex/result.h"
#include "bx/cli.h"
#include "platform/defaults.h"
#include "platform/fs.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
    // A reader that goes away (bx find … | head) makes the write fail with
    // EPIPE instead of killing the process: it took what it wanted, so bx
    // ends quietly, as a pipeline expects.
    platform::ignoreSigpipe();
    // bx reads the application's settings (the interface language) and never
    // writes them.
    platform::Defaults::setStandardReadOnly(true);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto outcome = brindlex::bx::run(args);
    auto written = platform::writeAll(STDOUT_FILENO, outcome.out);
    (void)platform::writeAll(STDERR_FILENO, outcome.err);
    if (!written && written.err == EPIPE) return 0;
    if (!written) {
        std::string why = brindlex::Error::system(written.err, "stdout").description();
        (void)platform::writeAll(STDERR_FILENO, "bx: " + why + "\n");
        return 1;
    }
    return outcome.status;
}
