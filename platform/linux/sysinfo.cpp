// SPDX-License-Identifier: GPL-3.0-or-later
// Version texts from the build, /etc/os-release and uname (see platform/sysinfo.h).
#include "platform/sysinfo.h"

#include <fstream>
#include <sys/utsname.h>

#ifndef BRINDLEX_VERSION
#define BRINDLEX_VERSION ""
#endif

namespace platform {

std::string appVersion() { return BRINDLEX_VERSION; }

std::string osVersionText() {
    std::string name;
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        name = line.substr(12);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        break;
    }
    if (name.empty()) name = "Linux";
    struct utsname u {};
    if (::uname(&u) == 0) name += std::string(" (kernel ") + u.release + ")";
    return name;
}

}  // namespace platform
