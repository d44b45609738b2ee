// SPDX-License-Identifier: GPL-3.0-or-later
// brindlex-mcp's entry point: the request loop on standard input and output.
#include <unistd.h>

#include "platform/defaults.h"
#include "platform/signals.h"
#include "brindlex-mcp/server.h"

int main() {
    // A client that closes the pipe must not kill the server mid-write.
    platform::ignoreSigpipe();
    // The server follows the application's language and never writes its settings.
    platform::Defaults::setStandardReadOnly(true);
    return brindlex::mcp::serve(STDIN_FILENO, STDOUT_FILENO);
}
