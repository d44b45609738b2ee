// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/modelcheck.h"

#include <algorithm>
#include <fstream>

#include <sys/stat.h>

#include "platform/fs.h"
#include "platform/spawn.h"
#include "platform/xdgpaths.h"

namespace fs = std::filesystem;

namespace brindlex {

// Finds out whether a model file loads by having a child program try it, and remembers the outcome
// under a key made from the file's path and stat data. passes() looks in the verdict map, then in
// the record file, and only then starts the child; known() stops after the first two. Both hold
// lock_ around the map and the cached record lines, and recorded() and record() rely on their
// caller holding it.
ModelCheck::ModelCheck(fs::path program, std::chrono::milliseconds deadline, fs::path record)
    : program_(std::move(program)), deadline_(deadline), recordFile_(std::move(record)) {}

fs::path ModelCheck::besideProgram() { return platform::executableFolder() / "brindlex-modelcheck"; }

ModelCheck& ModelCheck::shared() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static ModelCheck* check =
        new ModelCheck(besideProgram(), std::chrono::seconds(60), platform::appCacheFolder() / "model-checks");
    return *check;
}

namespace {
// The path in hexadecimal (paths are bytes and may hold a line feed).
std::string hexPath(const fs::path& file) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, since a byte above 127 would otherwise give a negative index. "/a" becomes "2f61".
    for (unsigned char c : file.native()) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The key's path part: the record holds one identity per path.
std::string_view pathOf(std::string_view key) { return key.substr(0, key.find(' ')); }
}  // namespace

// One line: the path in hexadecimal, then device, inode, size and
// modification time.
std::optional<std::string> ModelCheck::identity(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return hexPath(file) + ' ' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
           std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

// Reads the file once, at the first question; a missing file leaves an empty list and is not tried
// again.
bool ModelCheck::recorded(const std::string& key) const {
    if (recordFile_.empty()) return false;
    if (!recordLines_) {
        recordLines_.emplace();
        std::ifstream in(recordFile_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) recordLines_->push_back(line);
    }
    return std::find(recordLines_->begin(), recordLines_->end(), key) != recordLines_->end();
}

void ModelCheck::record(const std::string& key) {
    if (recordFile_.empty() || recorded(key)) return;
    // Filled by the recorded() call above, which must therefore come first.
    std::vector<std::string>& lines = *recordLines_;
    // Drops the line of an earlier file at the same path, so replaced models do not pile up.
    std::erase_if(lines, [&](const std::string& l) { return pathOf(l) == pathOf(key); });
    lines.push_back(key);
    std::string bytes;
    for (const std::string& l : lines) bytes += l + '\n';
    if (!platform::mkdirs(recordFile_.parent_path(), 0700)) return;
    (void)platform::replaceAtomically(recordFile_, bytes, 0600);
}

bool ModelCheck::passes(const fs::path& file) {
    const std::optional<std::string> key = identity(file);
    if (!key) return false;
    {
        std::lock_guard guard(lock_);
        // Only a success is final here: after a failure the child is run again on the next call.
        if (auto it = verdicts_.find(*key); it != verdicts_.end() && it->second) return true;
        if (recorded(*key)) {
            verdicts_[*key] = true;
            return true;
        }
    }
    // Runs without the lock, so known() can answer during a long check; two callers may then both
    // start a child.
    const bool loaded = platform::runToEnd(program_, {file.string()}, deadline_).succeeded();
    std::lock_guard guard(lock_);
    verdicts_[*key] = loaded;
    if (loaded) record(*key);
    return loaded;
}

// Never starts the child: false for a file that cannot be examined or failed its last check,
// absent for one without a verdict.
std::optional<bool> ModelCheck::known(const fs::path& file) const {
    const std::optional<std::string> key = identity(file);
    if (!key) return false;
    std::lock_guard guard(lock_);
    if (auto it = verdicts_.find(*key); it != verdicts_.end()) return it->second;
    if (recorded(*key)) return true;
    return std::nullopt;
}

}  // namespace brindlex
