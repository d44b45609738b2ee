// SPDX-License-Identifier: GPL-3.0-or-later
#include "ggufwriter.h"

#include <ggml-backend.h>
#include <ggml.h>
#include <gguf.h>
#include <llama.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

namespace testmodels {

namespace {

// Builds small GGUF models whose weights make the next token predictable, or random from a fixed
// seed. `writeModel` takes the vocabulary from an existing file, adds the model's shape and has
// the library call `fillTensor` for the tensors, with the recipe passed along in a `Filler`.
// `setMetadata` and `quantizeQ4KM` work on model files already on disk. These three return an
// empty string on success and a message on failure.
struct GgufDeleter {
    void operator()(gguf_context* c) const { gguf_free(c); }
};
using GgufPtr = std::unique_ptr<gguf_context, GgufDeleter>;

// Returning true lets the load continue; false would cancel it.
bool quietProgress(float, void*) { return true; }

void quietLog(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR) fputs(text, stderr);
}

struct Filler {
    const Recipe* recipe;
    std::uint32_t embd;
};

// Picks the values by tensor name. Without `random`, everything but the norms, the embedding and
// the output matrix stays 0, so the layers add nothing and the last token's embedding alone
// decides the next token.
void fillTensor(ggml_tensor* t, void* userdata) {
    const Filler& f = *static_cast<const Filler*>(userdata);
    const Recipe& recipe = *f.recipe;
    const std::string name = t->name;
    const std::int64_t n = ggml_nelements(t);
    std::vector<float> data(static_cast<std::size_t>(n), 0.0f);
    // Norm weights scale the signal, so leaving them at 0 would wipe it out, in random models too.
    const bool isNorm = name.find("norm") != std::string::npos;
    if (isNorm) {
        std::fill(data.begin(), data.end(), 1.0f);
    } else if (recipe.random) {
        // Mixing the name into the seed gives each tensor its own values, independent of the order
        // in which the library asks for them.
        std::mt19937 gen(recipe.seed ^ static_cast<std::uint32_t>(std::hash<std::string>{}(name)));
        const bool wide = name == "token_embd.weight" || name == "output.weight";
        std::normal_distribution<float> dist(0.0f, wide ? recipe.wideStd : recipe.narrowStd);
        for (float& v : data) v = dist(gen);
    } else if (name == "token_embd.weight") {
        const std::int64_t rows = t->ne[1];
        // Rows lie one after another, so token r starts at r * embd. By default each token points
        // along dimension 0.
        for (std::int64_t r = 0; r < rows; ++r) data[static_cast<std::size_t>(r * f.embd)] = 1.0f;
        // The first token of link k moves from dimension 0 to dimension k + 1, which lets the
        // output matrix give it a successor of its own.
        for (std::size_t k = 0; k < recipe.chain.size(); ++k) {
            const std::size_t row = static_cast<std::size_t>(recipe.chain[k].first) * f.embd;
            data[row] = 0.0f;
            data[row + k + 1] = 1.0f;
        }
    } else if (name == "output.weight") {
        auto at = [&](std::int32_t row, std::size_t dim) -> float& {
            return data[static_cast<std::size_t>(row) * f.embd + dim];
        };
        // Dimension 0 decides what follows a token outside the chain: `first` scores 10 and wins,
        // and `fallback` with 5 comes next when `first` is ruled out. Writing `first` second keeps
        // its 10 if both are the same token.
        if (recipe.fallback >= 0) at(recipe.fallback, 0) = 5.0f;
        at(recipe.first, 0) = 10.0f;
        for (std::size_t k = 0; k < recipe.chain.size(); ++k) at(recipe.chain[k].second, k + 1) = 10.0f;
    }
    if (t->type == GGML_TYPE_F32) {
        ggml_backend_tensor_set(t, data.data(), 0, ggml_nbytes(t));
    } else if (t->type == GGML_TYPE_F16) {
        // The byte count follows the tensor's own type, two bytes per element here, so the floats
        // must be converted before they are copied.
        std::vector<ggml_fp16_t> half(data.size());
        for (std::size_t i = 0; i < data.size(); ++i) half[i] = ggml_fp32_to_fp16(data[i]);
        ggml_backend_tensor_set(t, half.data(), 0, ggml_nbytes(t));
    }
}

}  // namespace

std::filesystem::path vocabularyFile() {
    return std::filesystem::path(BRINDLEX_LLAMA_SOURCE_DIR) / "models" / "ggml-vocab-qwen2.gguf";
}

std::string writeModel(const std::filesystem::path& out, const Recipe& recipe) {
    static bool ready = false;
    if (!ready) {
        llama_log_set(quietLog, nullptr);
        llama_backend_init();
        ready = true;
    }
    // Dimension 0 is taken and each link needs one more: three links need a width of at least 4.
    // Beyond that, `fillTensor` would write outside a token's row.
    if (recipe.chain.size() + 1 > recipe.shape.embd) return "too many chain links for the embedding width";
    gguf_init_params params{true, nullptr};
    GgufPtr vocab(gguf_init_from_file(vocabularyFile().c_str(), params));
    if (!vocab) return "cannot read " + vocabularyFile().string();
    GgufPtr meta(gguf_init_empty());
    // Copied first, so that the values set below replace any the vocabulary file holds under the
    // same keys.
    gguf_set_kv(meta.get(), vocab.get());

    const Shape& s = recipe.shape;
    gguf_set_val_str(meta.get(), "general.architecture", "qwen2");
    gguf_set_val_str(meta.get(), "general.name", "brindlex test model");
    gguf_set_val_u32(meta.get(), "qwen2.context_length", 4096);
    gguf_set_val_u32(meta.get(), "qwen2.embedding_length", s.embd);
    gguf_set_val_u32(meta.get(), "qwen2.block_count", s.layers);
    gguf_set_val_u32(meta.get(), "qwen2.feed_forward_length", s.ff);
    gguf_set_val_u32(meta.get(), "qwen2.attention.head_count", s.heads);
    gguf_set_val_u32(meta.get(), "qwen2.attention.head_count_kv", s.headsKv);
    gguf_set_val_f32(meta.get(), "qwen2.attention.layer_norm_rms_epsilon", 1e-6f);
    gguf_set_val_f32(meta.get(), "qwen2.rope.freq_base", 1000000.0f);

    Filler filler{&recipe, s.embd};
    llama_model_params mparams = llama_model_default_params();
    mparams.progress_callback = quietProgress;
    llama_model* model = llama_model_init_from_user(meta.get(), fillTensor, &filler, mparams);
    if (!model) return "the library refused the model's metadata";
    llama_model_save_to_file(model, out.c_str());
    llama_model_free(model);
    // Saving returns no status, so the file itself is looked for.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(out, ec)) return "no model file written at " + out.string();
    return {};
}

std::string setMetadata(const std::filesystem::path& file, const std::string& key, std::uint32_t value) {
    // A key is stored as its length (u64) and bytes, then its type (u32) and
    // value; an unsigned 32-bit value is patched where it stands.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return "cannot open " + file.string();
    // Only the first MiB is searched; a key stored further on is reported as missing.
    std::string head(1 << 20, '\0');
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(f.gcount()));
    // With the length in front, the search does not match the tail of a longer key.
    // "qwen2.context_length" is looked for as the number 20 in eight bytes, then its 20
    // characters.
    std::string needle(8, '\0');
    const std::uint64_t len = key.size();
    std::memcpy(needle.data(), &len, 8);
    needle += key;
    const std::size_t at = head.find(needle);
    if (at == std::string::npos) return "no key " + key;
    std::uint32_t type = 0;
    std::memcpy(&type, head.data() + at + needle.size(), 4);
    if (type != GGUF_TYPE_UINT32) return "key " + key + " is not an unsigned 32-bit value";
    // Reading a file shorter than the buffer sets the end and fail bits, and the seek below would
    // not move until they are cleared.
    f.clear();
    // Skips the length, the key and the four-byte type: for a 20-character key the value starts at
    // `at` + 32.
    f.seekp(static_cast<std::streamoff>(at + needle.size() + 4));
    f.write(reinterpret_cast<const char*>(&value), 4);
    return f ? std::string{} : "cannot write " + file.string();
}

// Starts from the library's default parameters and writes the result to `out`; a nonzero status
// becomes the error text.
std::string quantizeQ4KM(const std::filesystem::path& in, const std::filesystem::path& out) {
    llama_model_quantize_params q = llama_model_quantize_default_params();
    q.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
    q.nthread = 8;
    if (llama_model_quantize(in.c_str(), out.c_str(), &q) != 0) return "quantizing failed";
    return {};
}

}  // namespace testmodels
