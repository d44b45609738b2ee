// SPDX-License-Identifier: GPL-3.0-or-later
// The state of the tests that inject faults through platform::fsSyscalls():
// an injected call fails with gErr when the last component of its path is
// gOnly (every call when gOnly is empty; calls without a path always), and
// gReal keeps the real table for the calls that pass.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs.h"

namespace testing_support::faults {

inline int gErr = 0;
inline std::string gOnly;
inline platform::FsSyscalls gReal;

inline bool hit(const char* path) {
    if (gOnly.empty()) return true;
    const char* slash = std::strrchr(path, '/');
    return gOnly == (slash ? slash + 1 : path);
}

inline int failed() {
    errno = gErr;
    return -1;
}

}  // namespace testing_support::faults
