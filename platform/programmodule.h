// SPDX-License-Identifier: GPL-3.0-or-later
// The program's modules: shared objects built beside the programs and
// installed in the program's library folder, which the program opens on the
// first call that needs one, so that starting it loads none of the
// libraries they carry (the content module, platform/contentmodule.h; the
// preview module; the model runtime, ai/modelruntime.h; the statistics
// sender, shell/telemetrypost.h).
//
// A module exports one extern "C" function returning its table; the table's
// first member is the abi tag of the build that made it, and a module of
// another build is refused, not called.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Where a program in `programFolder` looks for the module `fileName`, in
// this order: beside the program (the build tree), then the program's
// library folder (the installed tree).
std::vector<std::filesystem::path> moduleCandidates(const std::filesystem::path& programFolder, const char* fileName);

// Opens the module `fileName` from the places of moduleCandidates beside
// this program and returns what its extern "C" function `entryName`
// returns: a table whose first member is the abi tag of the build that made
// it, which has to be `abi`. nullptr when no place has a module that
// answers so; `error` then names each place tried and what it said.
const void* openProgramModule(const char* fileName, const char* entryName, const char* abi, std::string* error);

// One module of the program, opened on the first call of table() and never
// again after a failure: a program without it says once, on standard error
// and in the system log, that `lost` is unavailable and why.
class ProgramModule {
public:
    // `lost` ends "... could not be loaded, so <lost> (the places tried)".
    ProgramModule(const char* what, const char* fileName, const char* entryName, const char* abi, const char* lost)
        : what_(what), fileName_(fileName), entryName_(entryName), abi_(abi), lost_(lost) {}
    ProgramModule(const ProgramModule&) = delete;
    ProgramModule& operator=(const ProgramModule&) = delete;

    // The module's table, or nullptr when it cannot be opened.
    const void* table();
    // Whether this process has opened it.
    bool loaded() const { return loaded_; }
    // Why it could not be opened: the places tried and what each said; ""
    // when it opened or was never needed.
    std::string error() const;

private:
    const void* open();

    const char* what_;
    const char* fileName_;
    const char* entryName_;
    const char* abi_;
    const char* lost_;
    std::once_flag once_;
    const void* table_ = nullptr;  // written once, under once_
    std::atomic<bool> loaded_{false};
    std::string error_;  // written once, under once_
};

}  // namespace platform
