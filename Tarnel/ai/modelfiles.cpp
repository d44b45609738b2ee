// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/modelfiles.h"

#include "platform/xdgpaths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultModel = LocalModelFiles::defaultModelFileName;
constexpr const char* kSmallModel = "qwen2.5-0.5b-instruct-q4_k_m.gguf";

// The error_code overload does not throw: a missing path or a folder without access simply gives
// false. Symbolic links are followed, so a link to a regular file counts.
bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

fs::path LocalModelFiles::modelsFolder() { return platform::appFolder() / "models"; }

std::optional<fs::path> LocalModelFiles::modelPath() {
    const fs::path share = platform::installedShareFolder();
    const fs::path models = modelsFolder();
    // The order is the preference: a smaller model is returned only when the larger ones are
    // absent, and for one name the share folder comes before the models folder. qwen3FileName is
    // looked up in the models folder alone.
    for (const fs::path& candidate : {share / kDefaultModel, models / kDefaultModel, models / qwen3FileName,
                                      share / kSmallModel, models / kSmallModel}) {
        if (isRegularFile(candidate)) return candidate;
    }
    return std::nullopt;
}

bool LocalModelFiles::isDefaultModelInstalled() {
    return isRegularFile(platform::installedShareFolder() / kDefaultModel) || isRegularFile(modelsFolder() / kDefaultModel);
}
