// SPDX-License-Identifier: GPL-3.0-or-later
// Asks one facility of the content module and prints, one per line, whether
// the module was open before, the facility's answer, whether it is open
// after, and the module's error.
#include <cstdio>

#include "platform/contentmodule.h"
#include "platform/http.h"

int main() {
    const bool before = platform::contentModuleLoaded();
    const bool answer = platform::http::isHttpUrl("http://example.org/");
    std::printf("before %d\nanswer %d\nafter %d\nerror %s\n", before, answer, platform::contentModuleLoaded(),
                platform::contentModuleError().c_str());
    return 0;
}
