// SPDX-License-Identifier: GPL-3.0-or-later
// Version texts from the build, /etc/os-release and uname (see platform/sysinfo.h).
#include "platform/sysinfo.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>

#ifndef BRINDLEX_VERSION
#define BRINDLEX_VERSION ""
#endif

namespace platform {

// Builds the system description from two independent sources: an os-release file parsed into a
// key-value map, and the kernel release reported by uname. A source that cannot be read yields an
// empty map or string instead of an error, and osVersionText then substitutes a default name or
// drops the kernel part. Nothing is cached, so a later call reads the system again.
std::string appVersion() { return BRINDLEX_VERSION; }

std::string kernelRelease() {
    struct utsname u {};
    return ::uname(&u) == 0 ? std::string(u.release) : std::string();
}

// Takes digits, a dot and digits from the start and ignores the rest: "6.8.0-45-generic" gives
// "6.8", while "6" and "v6.8" give an empty string.
std::string kernelMajorMinor(const std::string& release) {
    std::size_t i = 0;
    // Moves the shared i past the digits, so the second call resumes after the dot.
    auto number = [&] {
        std::size_t start = i;
        while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) ++i;
        return release.substr(start, i - start);
    };
    std::string major = number();
    if (major.empty() || i >= release.size() || release[i] != '.') return {};
    ++i;
    std::string minor = number();
    if (minor.empty()) return {};
    return major + "." + minor;
}

std::map<std::string, std::string> parseOsRelease(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos || eq == 0) continue;
        std::string key = line.substr(0, eq);
        bool word = true;
        for (char c : key) word = word && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (!word) continue;
        std::string value = line.substr(eq + 1);
        // The size test stops a lone quote from matching itself as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A repeated key keeps its last value.
        out[key] = value;
    }
    return out;
}

std::map<std::string, std::string> osRelease() {
    // The second path is tried only if the first cannot be opened; an empty first file still ends
    // the search.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        return parseOsRelease(text.str());
    }
    return {};
}

std::string osVersionText() {
    auto fields = osRelease();
    std::string name = fields.count("PRETTY_NAME") ? fields["PRETTY_NAME"] : std::string();
    if (name.empty()) name = "Linux";
    std::string kernel = kernelRelease();
    if (!kernel.empty()) name += " (kernel " + kernel + ")";
    return name;
}

}  // namespace platform
