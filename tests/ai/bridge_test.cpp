// SPDX-License-Identifier: GPL-3.0-or-later
// The in-process model bridge on forced-token and random models written by
// the tests: limits, endings, prefix caching, the grammar's fallback, and the
// inputs that must neither abort the process nor turn file text into
// control tokens.
#include "ai/llamabridge/llamabridge.h"
#include "testmodels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace testmodels;

namespace {

constexpr const char* kMarker = "内容片段：\n";
constexpr const char* kHeader = "<|im_end|>\n<|im_start|>assistant\n";
constexpr const char* kNameGrammar = "root ::= name\nname ::= char{2,24}\nchar ::= [^\"\\\\{}:<>\\n\\r\\t]";

struct Free {
    void operator()(lb_handle* h) const { lb_free(h); }
};
using Handle = std::unique_ptr<lb_handle, Free>;

Handle load(const std::filesystem::path& model, int nCtx = 256) {
    Handle h(lb_load(model.c_str(), nCtx, -1));
    EXPECT_NE(h, nullptr) << model;
    return h;
}

struct Answer {
    int32_t n;
    std::string text;
    int32_t truncated;
    int32_t decoded;
};

Answer run(lb_handle* h, const std::string& prompt, int maxTokens, const char* grammar = nullptr, int outCap = 512) {
    std::vector<char> out(static_cast<std::size_t>(outCap > 0 ? outCap : 1), 'X');
    const int32_t n = lb_generate(h, prompt.c_str(), grammar, maxTokens, out.data(), outCap);
    return {n, n >= 0 ? std::string(out.data()) : std::string(), lb_last_truncated(h), lb_last_prompt_decoded(h)};
}

// A prompt whose instruction prefix (up to and including the marker) is
// `prefixTokens` tokens long: a distinct leading letter, then chat markers.
std::string prefixOf(int prefixTokens, char lead = 'A') {
    const int markerTokens = static_cast<int>(tokenize(kMarker, true).size());
    std::string p(1, lead);
    for (int i = 0; i < prefixTokens - markerTokens - 1; ++i) p += "<|im_start|>";
    p += kMarker;
    EXPECT_EQ(static_cast<int>(tokenize(p, true).size()), prefixTokens);
    return p;
}

std::vector<int32_t> slots(lb_handle* h) {
    std::vector<int32_t> v;
    for (int k = 0; k < 4; ++k) v.push_back(lb_cache_slot_tokens(h, k));
    return v;
}

}  // namespace

TEST(Bridge, RefusesWhatGivesNothingToGenerate) {
    EXPECT_EQ(lb_load("/nonexistent/model.gguf", 256, -1), nullptr);
    EXPECT_EQ(lb_load(endsAtOnce().c_str(), 0, -1), nullptr);
    char out[8];
    EXPECT_EQ(lb_generate(nullptr, "x", nullptr, 4, out, sizeof out), -1);
    EXPECT_EQ(lb_last_truncated(nullptr), 0);
    lb_free(nullptr);

    Handle h = load(onlyA());
    EXPECT_EQ(lb_generate(h.get(), "x", nullptr, 4, out, 0), -1);
    // A truncated answer first, so that the empty prompt's cleared flag shows.
    EXPECT_EQ(run(h.get(), "x", 2).truncated, 1);
    const Answer empty = run(h.get(), "", 4);
    EXPECT_EQ(empty.n, -1);
    EXPECT_EQ(empty.truncated, 0);
}

TEST(Bridge, EndingsAndLimits) {
    Handle ends = load(endsAtOnce());
    Handle as = load(onlyA());
    struct Case {
        const char* what;
        lb_handle* h;
        int maxTokens;
        int outCap;
        int32_t n;
        std::string text;
        int32_t truncated;
    };
    const std::string the = " the";
    const Case cases[] = {
        {"end of generation first", ends.get(), 8, 64, 0, "", 0},
        {"max 0", as.get(), 0, 64, 0, "", 1},
        {"negative max counts as none", as.get(), -3, 64, 0, "", 1},
        {"max reached", as.get(), 5, 64, 5, "aaaaa", 1},
        {"buffer of 4 keeps 3 bytes", as.get(), 10, 4, 3, "aaa", 1},
        {"buffer of 1 keeps none", as.get(), 10, 1, 0, "", 1},
    };
    for (const Case& c : cases) {
        const Answer a = run(c.h, "hello", c.maxTokens, nullptr, c.outCap);
        EXPECT_EQ(a.n, c.n) << c.what;
        EXPECT_EQ(a.text, c.text) << c.what;
        EXPECT_EQ(a.truncated, c.truncated) << c.what;
    }
}

TEST(Bridge, OverflowingPieceIsDroppedWhole) {
    Handle h = load(theForEver());
    // " the" is four bytes: 8 fit into 9 or 10 bytes (one stays for the NUL),
    // and the third piece never goes in partly.
    for (auto [cap, expected] : {std::pair{8, std::string(" the")}, {9, " the the"}, {10, " the the"}, {13, " the the the"}}) {
        const Answer a = run(h.get(), "hello", 10, nullptr, cap);
        EXPECT_EQ(a.text, expected) << cap;
        EXPECT_EQ(a.n, static_cast<int32_t>(expected.size())) << cap;
        EXPECT_EQ(a.truncated, 1) << cap;
    }
}
