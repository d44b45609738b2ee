// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/modelcheck.h"

#include <sys/stat.h>

#include "platform/spawn.h"
#include "platform/xdgpaths.h"

namespace fs = std::filesystem;

namespace brindlex {

ModelCheck::ModelCheck(fs::path program, std::chrono::milliseconds deadline)
    : program_(std::move(program)), deadline_(deadline) {}

fs::path ModelCheck::besideProgram() { return platform::executableFolder() / "brindlex-modelcheck"; }

ModelCheck& ModelCheck::shared() {
    static ModelCheck* check = new ModelCheck(besideProgram(), std::chrono::seconds(60));
    return *check;
}

std::optional<std::string> ModelCheck::identity(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return file.string() + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
           std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

bool ModelCheck::passes(const fs::path& file) {
    const std::optional<std::string> key = identity(file);
    if (!key) return false;
    {
        std::lock_guard guard(lock_);
        if (auto it = verdicts_.find(*key); it != verdicts_.end() && it->second) return true;
    }
    const bool loaded = platform::runToEnd(program_, {file.string()}, deadline_).succeeded();
    std::lock_guard guard(lock_);
    verdicts_[*key] = loaded;
    return loaded;
}

std::optional<bool> ModelCheck::known(const fs::path& file) const {
    const std::optional<std::string> key = identity(file);
    if (!key) return false;
    std::lock_guard guard(lock_);
    if (auto it = verdicts_.find(*key); it != verdicts_.end()) return it->second;
    return std::nullopt;
}

}  // namespace brindlex
