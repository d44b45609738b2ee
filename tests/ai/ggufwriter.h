// SPDX-License-Identifier: GPL-3.0-or-later
// Writes small GGUF model files for the tests and benchmarks: the real Qwen2
// vocabulary (every key of the library's own vocabulary file) plus qwen2
// shapes, with weights made here, never downloaded.
//
//  - A forced-token model: one layer of zero weights (norms 1) passes the
//    embedding straight through, so the next token depends only on the last
//    one. Every token embeds to e0 and the output row of `first` is 10·e0,
//    an optional `fallback` row 5·e0; each chain link (a → b) gives a its own
//    embedding e_k and b's row 10 at k, so b follows a.
//  - A random model: normal weights from a seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testmodels {

struct Shape {
    std::uint32_t layers = 1;
    std::uint32_t embd = 32;
    std::uint32_t heads = 2;
    std::uint32_t headsKv = 2;
    std::uint32_t ff = 64;
};

struct Recipe {
    Shape shape;
    bool random = false;
    std::uint32_t seed = 1;
    // random model: the spread of the embedding and output rows, and of the rest
    float wideStd = 1.0f;
    float narrowStd = 0.3f;
    // forced-token model
    std::int32_t first = 0;
    std::int32_t fallback = -1;
    std::vector<std::pair<std::int32_t, std::int32_t>> chain;
};

// The library's Qwen2 vocabulary file in the fetched sources.
std::filesystem::path vocabularyFile();

// Writes the model; an error text, or empty on success.
std::string writeModel(const std::filesystem::path& out, const Recipe& recipe);
// Rewrites one unsigned 32-bit metadata key of a written file in place.
std::string setMetadata(const std::filesystem::path& file, const std::string& key, std::uint32_t value);
// Quantizes a written file to Q4_K_M.
std::string quantizeQ4KM(const std::filesystem::path& in, const std::filesystem::path& out);

// Well-known token ids of the Qwen2 vocabulary.
constexpr std::int32_t kImStart = 151644;
constexpr std::int32_t kImEnd = 151645;
constexpr std::int32_t kColon = 25;

}  // namespace testmodels
