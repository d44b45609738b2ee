// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/naming/namingservice.h"

#include "ai/localllm.h"
#include "ai/naming/ollama.h"
#include "ai/naming/systemmodel.h"
#include "ai/ollamareachability.h"
#include "ai/scenario/parties.h"
#include "ai/scenario/patterns.h"
#include "brindlex/loc.h"

namespace brindlex {

namespace {

// The search goes on after the inserted text, so a replacement is never scanned again. `from` must
// not be empty, since an empty string is found at every position and the loop would not end.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

bool isEnglish() { return Loc::shared().language() == "en"; }

}  // namespace

// The functions fetch the shared objects and build the Ollama client when they are called, not
// here, so each question works with the settings client of that moment.
NamingBackends NamingBackends::standard() {
    NamingBackends b;
    b.ollamaReachable = [](std::stop_token stop) { return OllamaReachability::shared().refresh(stop); };
    b.ollamaGenerate = [](const std::string& model, const std::string& prompt, std::stop_token stop) {
        return OllamaClient::fromSettings().generate(model, prompt, stop);
    };
    b.systemModel = [](const std::string& q, const std::string& c, std::stop_token stop) {
        return systemModelAnswer(q, c, stop);
    };
    b.builtIn = [](const std::string& q, const std::string& c, std::stop_token stop) {
        return LocalLLM::shared().ask(q, c, stop);
    };
    b.english = isEnglish;
    return b;
}

void installOllamaProbe() {
    OllamaReachability::shared().setProbe([](std::stop_token stop) { return OllamaClient::fromSettings().probe(stop); });
}

// Fills each backend left empty, so a caller can inject just some of them and no empty function is
// called later. Leaving systemModel empty therefore does not switch it off; a function that
// returns none does.
NamingService::NamingService(NamingBackends backends) : b_(std::move(backends)) {
    const NamingBackends standard = NamingBackends::standard();
    if (!b_.ollamaReachable) b_.ollamaReachable = standard.ollamaReachable;
    if (!b_.ollamaGenerate) b_.ollamaGenerate = standard.ollamaGenerate;
    if (!b_.systemModel) b_.systemModel = standard.systemModel;
    if (!b_.builtIn) b_.builtIn = standard.builtIn;
    if (!b_.english) b_.english = standard.english;
}

// "<|im_start|>" becomes "< |im_start| >". The two passes also part an overlapping "<|>", which
// turns into "< |>" and then "< | >".
std::string NamingService::withoutChatMarkers(std::string_view text) {
    return replaceAll(replaceAll(std::string(text), "<|", "< |"), "|>", "| >");
}

// `english` only picks the language to use when the content's own cannot be told; otherwise the
// name follows the content. The file name, extension and excerpt have their chat markers split, as
// they carry text from the file.
std::string NamingService::fullNamingPrompt(const NamingQuestion& q, bool english) {
    std::string p =
        "你是文件命名专家。根据下面的文件信息，生成一个简洁、信息密度高、人能一眼看懂的文件名「主体」。\n\n规则：\n"
        "- 只返回主体，不含日期、不含扩展名（日期和扩展名我会自己加）。\n"
        "- 语言跟随内容：中文文档用中文名，英文文档用英文名。内容语言判断不了时，用";
    p += english ? "English" : "中文";
    p += "命名。\n- 抓住「是什么 + 关于谁/什么主题」，去掉废话。例：发票→「XX公司_差旅发票_¥1200」；论文→「Attention机制_Transformer论文」。\n"
         "- date：若内容里有明确的文档日期（发票日期/会议日期/落款日期），返回 YYYY-MM-DD；没有就返回空字符串。\n"
         "- lang：文档主要语言，zh 或 en。\n- confidence：high、medium 或 low。\n"
         "- 内容若是乱码、无意义或读不懂，name 返回空字符串、confidence 返回 low。绝不凭空编造内容里没有的信息。\n"
         "- 严格只输出 JSON，不要任何解释。\n\n文件信息：\n- 原文件名：";
    p += withoutChatMarkers(q.fileName);
    p += "\n- 扩展名：" + withoutChatMarkers(q.ext);
    p += "\n- 文件日期：" + q.fileDate;
    p += "\n- 内容来源：" + q.source;
    p += "\n- 内容片段：\n" + withoutChatMarkers(q.excerpt);
    p += "\n\n只输出这个 JSON 结构（值按上面规则填写，reason 是一句话理由）：\n";
    // These keys have to match the ones namedOf reads, and their values are shown as strings
    // because a value of another type makes the answer unreadable.
    p += R"({"name": "", "date": "", "lang": "", "confidence": "", "reason": ""})";
    return p;
}

// The key "v" is the one valueOf looks for. The content is cut to 1200 characters before its
// markers are split, so the added spaces can make it slightly longer.
std::string NamingService::shortPrompt(const std::string& question, const std::string& content) {
    return question + "\n内容若乱码/读不懂，返回空字符串。严格只输出 JSON：" + R"({"v":"..."})" + "\n内容片段：\n" +
           withoutChatMarkers(firstCharacters(content, 1200));
}

// Asks for the bare name because nameFromContent takes the answer as the name without further
// parsing.
std::string NamingService::fallbackNamingQuestion(bool english) {
    return std::string("根据内容给这个文件起一个简洁、信息密度高的") + (english ? "English" : "中文") +
           "文件名主体；只输出名字本身，不要日期、不要扩展名、不要解释";
}

std::optional<Named> NamingService::nameFromContent(const NamingQuestion& q, std::stop_token stop) const {
    if (stop.stop_requested()) return std::nullopt;
    const bool english = b_.english();
    if (b_.ollamaReachable(stop)) {
        const auto answer = b_.ollamaGenerate(q.model, fullNamingPrompt(q, english), stop);
        if (!answer) return std::nullopt;
        return decodeNamed(*answer);
    }
    // askModel checks the reachability again, so if the server has come up since the check above,
    // this short question goes to Ollama after all. The answer must pass the grounding check
    // whichever backend gave it.
    const auto answer = askModel(fallbackNamingQuestion(english), q.excerpt, q.model, stop);
    if (!answer || answer->empty() || !isGrounded(*answer, q.excerpt)) return std::nullopt;
    Named n;
    n.name = *answer;
    // The short question yields no date or language, so those fields stay absent, and the
    // confidence is fixed rather than taken from the model.
    n.confidence = "low";
    n.reason = L("内置模型命名（已核对内容）");
    return n;
}

std::optional<std::string> NamingService::askModel(const std::string& question, const std::string& content,
                                                   const std::string& model, std::stop_token stop) const {
    if (stop.stop_requested()) return std::nullopt;
    // Once the server counts as reachable, its failure or an unreadable answer ends the question;
    // the other backends are not tried.
    if (b_.ollamaReachable(stop)) {
        const auto answer = b_.ollamaGenerate(model, shortPrompt(question, content), stop);
        if (!answer) return std::nullopt;
        return valueAnswer(*answer);
    }
    // Only none passes the question on to the built-in model. An empty string counts as an answer
    // and is returned as it is, which is why nameFromContent tests for one.
    if (b_.systemModel)
        if (auto a = b_.systemModel(question, content, stop)) return a;
    // The system model may have taken a while, so the stop is checked again before the built-in
    // model starts.
    if (stop.stop_requested()) return std::nullopt;
    return stripTitleLabel(b_.builtIn(question, content, stop));
}

}  // namespace brindlex
