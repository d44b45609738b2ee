// SPDX-License-Identifier: GPL-3.0-or-later
// Opening one of the program's modules (platform/programmodule.h).
#include "platform/programmodule.h"

#include <cstdio>
#include <dlfcn.h>
#include <system_error>
#include <unistd.h>

#include "platform/syslog.h"

namespace platform {

namespace {

// Finds a module beside the program or in its module folder, loads it and accepts its table only
// when the abi tag matches. ProgramModule does this on the first table() call and keeps the
// outcome, so a failure is logged once and its reason stays readable through error().
std::filesystem::path programFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::vector<std::filesystem::path> moduleCandidates(const std::filesystem::path& programFolder, const char* fileName) {
    // The order is the search order. Normalising folds ".." in the text alone: /opt/a/bin with a
    // module folder of ../lib gives /opt/a/lib.
    return {programFolder / fileName, (programFolder / BRINDLEX_MODULE_DIR / fileName).lexically_normal()};
}

const void* openProgramModule(const char* fileName, const char* entryName, const char* abi, std::string* error) {
    std::string tried;
    for (const std::filesystem::path& candidate : moduleCandidates(programFolder(), fileName)) {
        if (!tried.empty()) tried += "; ";
        tried += candidate.string() + ": ";
        if (::access(candidate.c_str(), F_OK) != 0) {
            tried += "missing";
            continue;
        }
        // RTLD_NOW makes an unresolved function fail here, where the next candidate can still be
        // tried, and not at its first call.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror clears the message as it returns it, so it is read once and kept.
            const char* why = ::dlerror();
            tried += why ? why : "cannot be opened";
            continue;
        }
        // Every table starts with the abi tag of its build.
        using Entry = const void* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
        const auto* table = static_cast<const char* const*>(entry ? entry() : nullptr);
        if (!table) {
            tried += std::string("has no ") + entryName;
        } else if (std::string(*table) != abi) {
            tried += std::string("is of another build (") + *table + ", this program is " + abi + ")";
        } else {
            // The handle stays open on purpose: closing it could unmap the table just returned.
            return table;
        }
        ::dlclose(handle);
    }
    if (error) *error = tried;
    return nullptr;
}

const void* ProgramModule::table() {
    // Threads that arrive during the first load wait for it. A failed load is remembered too and
    // is not tried again.
    std::call_once(once_, [this] {
        table_ = open();
        loaded_ = table_ != nullptr;
    });
    return table_;
}

const void* ProgramModule::open() {
    std::string tried;
    if (const void* table = openProgramModule(fileName_, entryName_, abi_, &tried)) return table;
    error_ = tried;
    const std::string line = std::string("brindlex: the ") + what_ + " " + fileName_ + " could not be loaded, so " +
                             lost_ + " (" + tried + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    logNotice(line);
    return nullptr;
}

std::string ProgramModule::error() const { return loaded_ ? std::string() : error_; }

}  // namespace platform
