// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/naming/proposal.h"

#include "ai/naming/namingstore.h"
#include "ai/scenario/filedate.h"
#include "ai/scenario/parties.h"
#include "ai/scenario/patterns.h"
#include "brindlex/loc.h"

namespace brindlex {

namespace {

// One file goes through a chain of early returns, and the first step that settles the matter gives
// the proposal. The analysis comes first, given or made by a service, and its source and text
// decide whether the file can be named at all. A recognised document kind then builds the name by
// itself; only an unknown kind goes on to the naming service. Both paths compose under the same
// template and compare the result with the current name, so a proposal marked as changed always
// carries a different, non-empty name.
QString q(const std::string& s) { return QString::fromStdString(s); }

std::string trimSpacesAndTabs(std::string_view s) { return trimCharacters(s, " \t"); }

// The model's date when it is a real yyyy-mm-dd day; else none.
std::optional<std::string> modelDate(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    const std::string d = trimSpacesAndTabs(*raw);
    // The length and dash tests come first, so the indexes and the cuts below stay inside the
    // string.
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (d[i] < '0' || d[i] > '9') return std::nullopt;
    if (!validDate(d.substr(0, 4), d.substr(5, 2), d.substr(8, 2))) return std::nullopt;
    return d;
}

}  // namespace

std::string cleanModelName(std::string_view name) { return fileNamePart(name, 80); }

Proposal proposeName(const std::filesystem::path& file, const std::string& model, bool allowDownload,
                     const std::optional<ScenarioAnalysis>& given, const ProposalServices& services,
                     std::stop_token stop) {
    const std::string oldName = file.filename().string();
    Proposal p;
    p.url = QByteArray::fromStdString(file.string());
    p.oldName = q(oldName);
    // Every outcome without a new name ends here. The new name is set to the old one, so it is
    // never left blank.
    auto keep = [&](const std::string& confidence, const std::string& reason) {
        p.newName = p.oldName;
        p.confidence = q(confidence);
        p.reason = q(reason);
        p.changed = false;
        return p;
    };
    const std::string dash = "\u2014";

    ScenarioAnalysis analysis;
    if (given) analysis = *given;
    else if (services.analyze) analysis = services.analyze(file, model, allowDownload, stop);
    // This has to precede the length test, or a file whose body was not downloaded could be
    // reported as empty.
    if (analysis.src == "online") return keep(dash, L("☁︎ 在线文件 · 未下载正文（需要时右键「下载并读内容起名」）"));
    // The count is in characters, not bytes: three Chinese characters are nine bytes in UTF-8 and
    // still count as too short.
    const std::size_t length = characterCount(analysis.text);
    if (length <= 3) return keep(dash, L("内容为空/无法读取，保留原名"));
    if (looksGarbled(analysis.text)) return keep(dash, L("抽取疑似乱码，保留原名（不让模型瞎编）"));

    std::string ext = file.extension().string();
    // The path library returns the extension with its dot, while compose takes it without.
    if (!ext.empty()) ext.erase(0, 1);
    const NamingTemplate tmpl = services.namingTemplate ? services.namingTemplate() : NamingStore::loadTemplate();
    const ScenarioMatch& match = analysis.match;

    // Each branch in this block returns, so a recognised file never reaches the naming service,
    // even when its name could not be built.
    if (match.kind != ScenarioKind::unknown) {
        const std::string conf(rawValue(match.conf));
        const std::string composed =
            match.renameReady && !match.base.empty() ? tmpl.compose(match.base, match.datePrefix, ext) : std::string();
        if (composed.empty()) {
            return keep(conf, match.recognized.empty() ? L("读不准，已保留原名")
                                                       : L("%@（读不准，已保留原名）", match.recognized));
        }
        if (composed == oldName) return keep(conf, match.recognized.empty() ? L("已是合适的名字") : match.recognized);
        p.newName = q(composed);
        p.confidence = q(conf);
        p.reason = q(match.recognized);
        p.changed = true;
        return p;
    }

    const std::string fileDate = services.fileDate ? services.fileDate(file) : fileDateString(file);
    std::optional<Named> answer;
    if (services.nameFromContent && !stop.stop_requested())
        answer = services.nameFromContent(NamingQuestion{oldName, ext, fileDate, analysis.src, analysis.text, model}, stop);
    if (!answer) return keep(dash, L("没读出可命名的内容，保留原名"));
    const std::string reason = answer->reason.value_or("");
    const std::string body = cleanModelName(answer->name.value_or(""));
    std::string confidence = answer->confidence.value_or("");
    if (confidence != "high" && confidence != "medium" && confidence != "low") confidence = "low";
    // Thin evidence overrides the model's own rating: a "high" for a text of 29 characters becomes
    // "low", while at 30 it stands unless the source is metadata or skip.
    if (analysis.src == "metadata" || analysis.src == "skip" || length <= 29) confidence = "low";
    // A valid date from the model wins over the file's date. A blank body skips composing and
    // leads to the refusal below.
    const std::string composed = body.empty() ? std::string() : tmpl.compose(body, modelDate(answer->date).value_or(fileDate), ext);
    if (composed.empty()) return keep(dash, reason.empty() ? L("模型判断无法命名，保留原名") : reason);
    if (composed == oldName) return keep(confidence, reason.empty() ? L("已是合适的名字") : reason);
    p.newName = q(composed);
    p.confidence = q(confidence);
    p.reason = q(reason);
    p.changed = true;
    return p;
}

}  // namespace brindlex
