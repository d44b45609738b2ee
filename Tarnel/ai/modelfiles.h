// SPDX-License-Identifier: GPL-3.0-or-later
// Where the built-in model's files are: the table of known model files in
// their order, the models folder, and whether the default model is
// installed. Only looks at the file system (no model is loaded), so the
// window's readiness can ask without linking the model runtime; the front
// end (ai/localllm.h) inherits these. Standard C++; any thread.
#pragma once

#include <filesystem>
#include <optional>

class LocalModelFiles {
public:
    static constexpr const char* qwen3FileName = "Qwen3-1.7B-Q4_K_M.gguf";
    static constexpr const char* defaultModelFileName = "qwen2.5-3b-instruct-q4_k_m.gguf";

    // The 3B model is installed (beside the program or in the models folder).
    static bool isDefaultModelInstalled();
    // The first model file of the known table that exists as a regular file.
    static std::optional<std::filesystem::path> modelPath();
    // $XDG_DATA_HOME/Brindlex/models.
    static std::filesystem::path modelsFolder();
};
