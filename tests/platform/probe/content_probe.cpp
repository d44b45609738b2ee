// SPDX-License-Identifier: GPL-3.0-or-later
// Asks one facility of the content module and prints, one per line, whether
// the module was open before, the facility's answer, whether it is open
// after, and the module's error; then whether the desktop search and the
// office reader modules open from where this program is.
#include <cstdio>

#include "ai/extract/office/officefunctions.h"
#include "platform/contentmodule.h"
#include "platform/http.h"
#include "platform/programmodule.h"
#include "platform/trackersearch.h"

int main() {
    const bool before = platform::contentModuleLoaded();
    const bool answer = platform::http::isHttpUrl("http://example.org/");
    std::printf("before %d\nanswer %d\nafter %d\nerror %s\n", before, answer, platform::contentModuleLoaded(),
                platform::contentModuleError().c_str());
    const bool office = platform::openProgramModule(brindlex::office::kOfficeModuleName, brindlex::office::kOfficeEntryName,
                                                    brindlex::office::kOfficeAbi, nullptr) != nullptr;
    std::printf("tracker %d\noffice %d\n", platform::metasearch::trackerModuleOpens(), office);
    return 0;
}
