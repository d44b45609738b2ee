// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/naming/systemmodel.h"

#include "ai/scenario/patterns.h"

namespace brindlex {

// Reports that no system model exists and answers every question with none, without looking at its
// arguments. The instruction and clean-up functions depend on their arguments alone and need no
// session.
std::string_view systemModelUnavailableReason() { return "unsupported"; }

bool systemModelAvailable() { return false; }

std::optional<std::string> systemModelAnswer(const std::string&, const std::string&, std::stop_token) {
    return std::nullopt;
}

std::string systemModelInstructions(bool english) {
    return std::string("你是文件信息提取助手。只输出答案本身（公司名/标题/主题等真实内容），绝不解释、绝不复述问题。答案语言跟随内容语言："
                       "中文内容用中文，英文内容用英文、不要翻成中文；判断不了时用") +
           (english ? "English" : "中文") + "。长度控制在" + (english ? "2 to 48 characters" : "2 到 24 个字") +
           "。内容若乱码读不懂，name 返回空字符串。";
}

std::optional<std::string> cleanSystemModelAnswer(std::string_view name, bool english) {
    std::string s;
    s.reserve(name.size());
    for (char c : name) {
        // Dropping single bytes is sound in UTF-8, because these are all ASCII and never occur
        // inside a multi-byte character.
        switch (c) {
            case '"': case '\\': case '{': case '}': case ':': case '<': case '>': case '\n': case '\r': case '\t': break;
            default: s += c;
        }
    }
    s = trimWhite(s);
    // The first trim keeps leading blanks from using up the limit; the second removes a blank the
    // cut may leave at the end.
    s = trimWhite(firstCharacters(s, english ? 48 : 24));
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace brindlex
