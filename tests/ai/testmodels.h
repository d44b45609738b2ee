// SPDX-License-Identifier: GPL-3.0-or-later
// The models the AI tests run, written once into the scratch folder and then
// reused (a new file is written under a temporary name and renamed, so test
// processes running at once never see half a file), and a tokenizer over the
// same vocabulary for counting tokens.
#pragma once

#include "ggufwriter.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testmodels {

constexpr std::int32_t kA = 64;           // "a"
constexpr std::int32_t kLoneByte = 94;    // the single byte 0xA1, not valid UTF-8 alone

std::filesystem::path scratch();
// The model for `recipe` under `name` in the scratch folder, written when missing.
std::filesystem::path cached(const std::string& name, const Recipe& recipe);

// Forced-token models used by several tests.
std::filesystem::path endsAtOnce();       // <|im_end|> first
std::filesystem::path colonThenA();       // ":" first, "a" as the grammar's fallback
std::filesystem::path onlyA();            // "a" for ever
std::filesystem::path loneByteThenEnd();  // 0xA1, then <|im_end|>
std::filesystem::path theForEver();       // " the" (several bytes a piece) for ever
std::filesystem::path abThenEnd();        // "a", "b", then <|im_end|>
std::filesystem::path randomTwoLayers();

// Token ids of the text in the test vocabulary.
std::vector<std::int32_t> tokenize(std::string_view text, bool parseSpecial);
std::int32_t singleToken(std::string_view text);

}  // namespace testmodels
