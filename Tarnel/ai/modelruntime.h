// SPDX-License-Identifier: GPL-3.0-or-later
// The model runtime (the in-process model bridge over llama.cpp and ggml,
// ai/llamabridge/) lives in the model module, brindlex-model.so, and not in
// the program: LocalLLM opens it the first time it loads a model file, so
// starting the program, showing a folder or asking whether the model file
// is there loads neither the runtime nor its OpenMP library.
//
// The module is found like the program's other modules
// (platform/programmodule.h). When it cannot be opened no model loads, and
// the reason goes once to standard error and the system log.
#pragma once

#include <cstdint>
#include <string>

struct lb_handle;

namespace brindlex {

// The bridge's calls (ai/llamabridge/llamabridge.h), as the module hands
// them to the program.
struct ModelFunctions {
    const char* abi;  // first: kModelAbi of the build that made the module
    lb_handle* (*load)(const char* path, std::int32_t nCtx, std::int32_t nGpuLayers);
    void (*free)(lb_handle* h);
    std::int32_t (*lastTruncated)(const lb_handle* h);
    std::int32_t (*generate)(lb_handle* h, const char* prompt, const char* grammar, std::int32_t maxTokens, char* out,
                             std::int32_t outCap, std::int32_t (*stop)(void* user, std::int32_t generated),
                             void* stopUser);
};

inline constexpr const char* kModelModuleName = "brindlex-model.so";
// extern "C" const void* <kModelEntryName>(): the module's ModelFunctions.
inline constexpr const char* kModelEntryName = "brindlex_model_functions";
inline constexpr const char* kModelAbi = BRINDLEX_MODEL_ABI;

// The module's table, opened on the first call; nullptr when it cannot be
// opened (tried once).
const ModelFunctions* modelRuntime();

// Whether this process has opened the module.
bool modelRuntimeLoaded();

// Why the module could not be opened: the places tried and what each said;
// "" when it opened or was never needed.
std::string modelRuntimeError();

}  // namespace brindlex
