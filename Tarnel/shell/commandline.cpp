// SPDX-License-Identifier: GPL-3.0-or-later
// The paths of a command line.
#include "shell/commandline.h"

#include <cctype>

#include "brindlex/loc.h"
#include "platform/pathtext.h"

namespace brindlex {

namespace {
// Turns command-line arguments into absolute paths and picks out requests for help or version
// text. Both public functions walk the arguments once from index 1, past the program name, and
// must agree on which options take a value, or one would read as an option what the other skips as
// a value. Nothing here checks that a path exists.
std::string absolute(const std::string& path, const std::string& cwd) {
    const bool relative = path.empty() || path[0] != '/';
    return platform::standardizedPath(relative && !cwd.empty() ? cwd + "/" + path : path);
}
// "scheme:..." with a scheme of letters, digits, "+", "-" and ".".
bool isUri(const std::string& a) {
    size_t colon = a.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(a[0]))) return false;
    for (size_t i = 0; i < colon; ++i) {
        // The character functions are undefined for negative values, which UTF-8 bytes can give
        // where char is signed.
        unsigned char c = static_cast<unsigned char>(a[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return a.compare(colon, 3, "://") == 0 || a.rfind("file:", 0) == 0;
}

}  // namespace

std::vector<std::string> requestedPaths(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> out;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--reveal") {
            // The value is taken whatever it looks like, even with a leading dash; a trailing
            // "--reveal" adds nothing.
            if (i + 1 < args.size()) out.push_back(absolute(args[++i], cwd));
        } else if (a == "--permission-probe") {
            ++i;
        } else if (a.rfind("--", 0) == 0) {
            // This test must come after the two named options and before the single-dash one,
            // which would also swallow the next argument.
            continue;
        } else if (a.size() > 1 && a[0] == '-') {
            ++i;  // a launch argument and its value
        } else if (isUri(a)) {
            if (auto p = platform::fileUriPath(a)) out.push_back(*p);  // other schemes are dropped
        } else if (!a.empty()) {
            out.push_back(absolute(a, cwd));
        }
    }
    return out;
}

std::optional<std::string> informationRequested(const std::vector<std::string>& args, const std::string& version) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help")
            return L("用法：brindlex [路径或 file:// URI …]\n\n  --reveal <路径>  在窗口中选中这一项\n  --help           显示这段说明\n  --version        显示版本\n");
        if (a == "--version") return "Brindlex " + version + "\n";
        if (a == "--reveal" || a == "--permission-probe") {
            // Skipping the value means "--reveal --help" asks to show an item named "--help" and
            // prints nothing.
            ++i;
        } else if (a.size() > 1 && a[0] == '-' && a.rfind("--", 0) != 0) {
            ++i;  // a launch argument and its value
        }
    }
    return std::nullopt;
}

}  // namespace brindlex
