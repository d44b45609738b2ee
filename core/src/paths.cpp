// SPDX-License-Identifier: GPL-3.0-or-later
// The base folder and the core's files in it, computed from the environment
// at every call.
#include "brindlex/paths.h"

#include <cstdlib>
#include <system_error>

#include "platform/fs.h"
#include "platform/xdgpaths.h"

namespace brindlex::BrindlexPaths {
namespace fs = std::filesystem;

fs::path base() {
    const char* home = std::getenv("BRINDLEX_HOME");
    if (home && *home) {
        std::string v(home);
        while (v.size() > 1 && v.back() == '/') v.pop_back();
        fs::path p(v);
        if (p.is_relative()) {
            std::error_code ec;
            fs::path cwd = fs::current_path(ec);
            if (!ec) p = cwd / p;
        }
        return p;
    }
    return platform::appFolder();
}

fs::path appFolder() { return platform::appFolder(); }
fs::path roots() { return base() / "workspaces.json"; }
fs::path plans() { return base() / "plans"; }
fs::path journal() { return base() / "transactions.jsonl"; }

Result<void> prepare() {
    const fs::path b = base();
    if (b == platform::appFolder()) {
        // The application's own folder is private to the user.
        if (int e = platform::ensureAppFolder()) return Error::system(e, b.string());
    }
    const fs::path p = b / "plans";
    if (auto r = platform::mkdirs(p, 0755); !r) return Error::system(r.err, p.string());
    return {};
}

}  // namespace brindlex::BrindlexPaths
