// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/naming/named.h"

#include <nlohmann/json.hpp>

#include "ai/scenario/patterns.h"
#include "platform/text.h"

namespace brindlex {

namespace {

using Json = nlohmann::json;

// A JSON object of the whole text; not a number, an array, or text that is
// not UTF-8.
std::optional<Json> objectOf(std::string_view text) {
    if (!platform::isValidUtf8(text)) return std::nullopt;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // which the next check turns into none.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// Finds an object with prose around it: `Sure: {"v":"a"} ok` gives `{"v":"a"}`. Two objects in one
// answer give a single span over both, which then fails to parse. Braces in the wrong order, as in
// "} {", give none.
std::optional<std::string_view> braceSpan(std::string_view text) {
    const std::size_t open = text.find('{');
    const std::size_t close = text.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    return text.substr(open, close - open + 1);
}

// A missing key leaves its field absent, so "{}" still gives a Named with nothing in it; callers
// have to test the fields they need.
std::optional<Named> namedOf(std::string_view text) {
    const auto j = objectOf(text);
    if (!j) return std::nullopt;
    Named n;
    for (auto [key, field] : {std::pair{"name", &n.name}, {"date", &n.date}, {"lang", &n.lang},
                              {"confidence", &n.confidence}, {"reason", &n.reason}}) {
        const auto it = j->find(key);
        if (it == j->end()) continue;
        // A JSON null is not a string either: "date": null rejects the whole answer, while leaving
        // the key out does not.
        if (!it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    return n;
}

std::optional<std::string> valueOf(std::string_view text) {
    const auto j = objectOf(text);
    if (!j) return std::nullopt;
    const auto it = j->find("v");
    if (it == j->end() || !it->is_string()) return std::nullopt;
    std::string v = trimWhite(it->get<std::string>());
    if (v.empty()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<Named> decodeNamed(std::string_view answer) {
    // The whole text goes first; the brace span is tried only when that fails.
    if (auto n = namedOf(answer)) return n;
    const auto span = braceSpan(answer);
    if (!span) return std::nullopt;
    return namedOf(*span);
}

std::optional<std::string> valueAnswer(std::string_view answer) {
    if (auto v = valueOf(answer)) return v;
    const auto span = braceSpan(answer);
    if (!span) return std::nullopt;
    return valueOf(*span);
}

std::optional<std::string> stripTitleLabel(const std::optional<std::string>& answer) {
    if (!answer) return std::nullopt;
    std::string s = trimWhite(*answer);
    if (s.empty()) return std::nullopt;
    // Only a label at the start that is followed by a colon, full or half width, is removed:
    // "标题：发票" becomes "发票", but "Title page" stays as it is. An answer that is nothing but a label
    // ends up empty and so counts as none.
    s = replaceMatches("^\\s*(?:(?:文档|文件|截图|图片|邮件)?(?:标题|主题|名称|名字|题目)|销售方|公司名称?|Title|Subject|Topic|Name)"
                       "\\s*[：:]\\s*",
                       s, "", kRegexCaseInsensitive);
    s = trimWhite(s);
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace brindlex
