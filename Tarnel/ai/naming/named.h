// SPDX-License-Identifier: GPL-3.0-or-later
// The answers of the naming questions and how a model's answer text is
// read: the structured answer of the full naming question (`Named`), the
// one value of a short question, and a leading label the built-in model
// sometimes writes before its answer. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindlex {

// Each key optional; a present key of another JSON type makes the whole
// answer unreadable.
struct Named {
    std::optional<std::string> name;        // the name body, no date, no extension
    std::optional<std::string> date;        // yyyy-mm-dd, or empty
    std::optional<std::string> lang;        // "zh" or "en"
    std::optional<std::string> confidence;  // "high", "medium", "low"
    std::optional<std::string> reason;      // one sentence
    bool operator==(const Named&) const = default;
};

// The whole text as a Named object, else the span from its first "{" to
// its last "}"; none otherwise.
std::optional<Named> decodeNamed(std::string_view answer);
// The string "v" of the object that is the text (or its first-to-last
// brace span), trimmed; none when empty.
std::optional<std::string> valueAnswer(std::string_view answer);
// Without a leading "标题：", "Subject:" and the like; none when empty.
std::optional<std::string> stripTitleLabel(const std::optional<std::string>& answer);

}  // namespace brindlex
