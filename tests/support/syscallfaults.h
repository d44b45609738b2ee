// SPDX-License-Identifier: GPL-3.0-or-later
// The state of the tests that inject faults through platform::fsSyscalls():
// an injected call fails with gErr when the last component of its path is
// gOnly (every call when gOnly is empty; calls without a path always), and
// gReal keeps the real table for the calls that pass. ScopedFsFaults puts the
// real calls back when it goes, so a fault never outlives its scope, not even
// when a failed ASSERT returns early:
//   {
//       ScopedFsFaults faults;
//       faults.calls().fsync = [](int) { errno = ENOSPC; return -1; };
//       EXPECT_EQ(replaceAtomically(f, "v3").err, ENOSPC);
//   }  // the real calls again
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

namespace testing_support {

// Starts from the real calls (kept in faults::gReal) and returns to them, with
// faults::gOnly cleared, when it goes.
class ScopedFsFaults {
public:
    ScopedFsFaults() {
        platform::resetFsSyscalls();
        faults::gReal = platform::fsSyscalls();
    }
    ~ScopedFsFaults() {
        platform::resetFsSyscalls();
        faults::gOnly.clear();
    }
    ScopedFsFaults(const ScopedFsFaults&) = delete;
    ScopedFsFaults& operator=(const ScopedFsFaults&) = delete;

    // The table in use, to inject faults into.
    platform::FsSyscalls& calls() const { return platform::fsSyscalls(); }
};

}  // namespace testing_support
