// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the GIO thread of platform/netmount and returns from main: "idle"
// after its first answer (the thread waits in its main context), "busy" at
// once, while its first job (making the volume monitor) may still run. The
// session bus is one that does not answer, so nothing outside is reached.
// Either way the process must end at once and with status 0.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/netmount.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brindlex-probe-bus", 1);
    if (argc != 2) return 3;
    if (std::strcmp(argv[1], "idle") == 0) return platform::mountNames(10s) ? 0 : 2;
    if (std::strcmp(argv[1], "busy") == 0) {
        platform::mountNames(1ms);
        return 0;
    }
    return 3;
}
