// SPDX-License-Identifier: GPL-3.0-or-later
#include "testmodels.h"

#include <llama.h>

#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testmodels {

fs::path scratch() {
    fs::path p = AI_TEST_SCRATCH;
    fs::create_directories(p);
    return p;
}

// The file is found by name alone: different recipes need different names, and a changed recipe
// takes effect only once the old file is deleted.
fs::path cached(const std::string& name, const Recipe& recipe) {
    const fs::path out = scratch() / (name + ".gguf");
    std::error_code ec;
    if (fs::is_regular_file(out, ec)) return out;
    // In the same folder as the target, so the rename stays within one file system; the process id
    // keeps two writers apart.
    const fs::path tmp = scratch() / (name + ".gguf.tmp" + std::to_string(::getpid()));
    const std::string error = writeModel(tmp, recipe);
    if (!error.empty()) throw std::runtime_error(error);
    fs::rename(tmp, out);
    return out;
}

namespace {

// A fallback of -1 means no second choice, and an empty chain repeats `first` for ever unless it
// ends the answer.
fs::path forced(const std::string& name, std::int32_t first, std::int32_t fallback = -1,
                std::vector<std::pair<std::int32_t, std::int32_t>> chain = {}) {
    Recipe s;
    s.first = first;
    s.fallback = fallback;
    s.chain = std::move(chain);
    return cached(name, s);
}

}  // namespace

fs::path endsAtOnce() { return forced("ends-at-once", kImEnd); }
fs::path colonThenA() { return forced("colon-then-a", kColon, kA); }
fs::path onlyA() { return forced("only-a", kA); }
fs::path loneByteThenEnd() { return forced("lone-byte", kLoneByte, -1, {{kLoneByte, kImEnd}}); }
fs::path theForEver() { return forced("the-for-ever", singleToken(" the")); }
// From 64 to 65 to the end token: each link names the token that follows, giving "ab".
fs::path abThenEnd() { return forced("ab-then-end", kA, -1, {{kA, kA + 1}, {kA + 1, kImEnd}}); }

fs::path randomTwoLayers() {
    Recipe s;
    s.random = true;
    s.seed = 7;
    s.shape.layers = 2;
    return cached("random-two-layers", s);
}

namespace {

const llama_vocab* vocabulary() {
    // Loaded on first use and never freed, as the vocabulary returned belongs to the model.
    // Without the weights it is enough for tokenizing.
    static llama_model* model = [] {
        llama_backend_init();
        llama_model_params p = llama_model_default_params();
        p.vocab_only = true;
        llama_model* m = llama_model_load_from_file(vocabularyFile().c_str(), p);
        if (!m) throw std::runtime_error("cannot load the vocabulary");
        return m;
    }();
    return llama_model_get_vocab(model);
}

}  // namespace

std::vector<std::int32_t> tokenize(std::string_view text, bool parseSpecial) {
    const llama_vocab* v = vocabulary();
    // With no room for output, the call returns the needed count as a negative number: three
    // tokens give -3, so n is 3. The second call fills the buffer. Empty text gives 0 and an empty
    // result.
    const int32_t n = -llama_tokenize(v, text.data(), static_cast<int32_t>(text.size()), nullptr, 0, false, parseSpecial);
    std::vector<std::int32_t> tokens(n > 0 ? n : 0);
    if (n > 0) llama_tokenize(v, text.data(), static_cast<int32_t>(text.size()), tokens.data(), n, false, parseSpecial);
    return tokens;
}

std::int32_t singleToken(std::string_view text) {
    const auto t = tokenize(text, false);
    if (t.size() != 1) throw std::runtime_error("not a single token: " + std::string(text));
    return t[0];
}

}  // namespace testmodels
