// SPDX-License-Identifier: GPL-3.0-or-later
// ModelCheck: whether a model file loads, tried in the child program
// brindlex-modelcheck (a file that makes the library abort ends the child,
// not us). Verdicts are kept per file identity (path, device, inode, size
// and modification time), so a replaced file is tried anew; a file that
// passed is written to the record file, so that a later run does not map it
// again before its load (a record that cannot be read or written only
// means the check runs again). The model
// runtime asks before its first load of a file; the readiness asks through
// the shared instance, whose child is the one beside the running program.
// Standard C++; any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindlex {

class ModelCheck {
public:
    // `record`: where the files that passed are kept across runs; none
    // when empty.
    ModelCheck(std::filesystem::path program, std::chrono::milliseconds deadline,
               std::filesystem::path record = {});

    // The instance over brindlex-modelcheck beside the running program; its
    // record is "model-checks" in the application's cache folder.
    static ModelCheck& shared();
    static std::filesystem::path besideProgram();

    // Runs the check child unless the file passed already (blocking); a
    // file that cannot be read never passes.
    bool passes(const std::filesystem::path& file);
    // The last verdict for the file as it is now; absent when it was not
    // tried (or changed since).
    std::optional<bool> known(const std::filesystem::path& file) const;

private:
    static std::optional<std::string> identity(const std::filesystem::path& file);

    // Whether the record holds `key`; reads the record once (lock_ held).
    bool recorded(const std::string& key) const;
    // Adds `key` to the record, replacing the file's earlier identity (lock_ held).
    void record(const std::string& key);

    std::filesystem::path program_;
    std::chrono::milliseconds deadline_;
    std::filesystem::path recordFile_;
    mutable std::mutex lock_;
    std::map<std::string, bool> verdicts_;  // guarded by lock_
    mutable std::optional<std::vector<std::string>> recordLines_;  // guarded by lock_
};

}  // namespace brindlex
