// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers of the tests that build file trees: whole-file reads and
// writes, a command's output, a fresh folder, and a folder on a second
// volume (/dev/shm). Standard C++ and POSIX only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace testfiles {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void put(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Standard output of a shell command; its wait status in *status.
inline std::string capture(const std::string& command, int* status = nullptr) {
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    if (status) *status = st;
    return out;
}

// A new folder from a mkdtemp template such as "/tmp/name-XXXXXX"; absent
// when it cannot be made.
inline std::optional<std::filesystem::path> makeTempFolder(std::string templ) {
    if (!::mkdtemp(templ.data())) return std::nullopt;
    return std::filesystem::canonical(templ);
}

// A new folder below /dev/shm when that is another volume than the temp
// folder; absent otherwise.
inline std::optional<std::filesystem::path> secondVolumeFolder(const std::string& name) {
    struct stat a, b;
    if (::stat("/dev/shm", &a) != 0 || ::stat(std::filesystem::temp_directory_path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
        return std::nullopt;
    return makeTempFolder("/dev/shm/" + name + "-XXXXXX");
}

}  // namespace testfiles
