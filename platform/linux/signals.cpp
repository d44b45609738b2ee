// ignoreSigpipe through sigaction (see platform/signals.h).
#include "platform/signals.h"

#include <csignal>

namespace platform {

void ignoreSigpipe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace platform
