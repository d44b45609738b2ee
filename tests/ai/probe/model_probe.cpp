// SPDX-License-Identifier: GPL-3.0-or-later
// model_probe MODEL MODELCHECK: prints, one per line, whether the model
// module is open after asking for a model file that is not there, whether
// MODEL loads (its first load tried by MODELCHECK), whether the module is
// open after, and the module's error.
#include <cstdio>

#include "ai/localllm.h"
#include "ai/modelruntime.h"

namespace {

LocalLLM::Options optionsFor(const std::filesystem::path& model, const char* check) {
    LocalLLM::Options o;
    o.modelPath = [model] { return std::optional<std::filesystem::path>(model); };
    o.modelCheckProgram = check;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    {
        LocalLLM absent(optionsFor(std::filesystem::path(argv[1]) / "none.gguf", argv[2]));
        const bool loaded = absent.ensureLoaded();
        std::printf("absent %d %d\n", loaded, brindlex::modelRuntimeLoaded());
    }
    LocalLLM model(optionsFor(argv[1], argv[2]));
    const bool loaded = model.ensureLoaded();
    std::printf("loaded %d\nafter %d\nerror %s\n", loaded, brindlex::modelRuntimeLoaded(),
                brindlex::modelRuntimeError().c_str());
    return 0;
}
