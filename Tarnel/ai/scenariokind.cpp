// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/scenariokind.h"

#include <array>

#include "brindlex/loc.h"

namespace brindlex {

namespace {

// Holds the fixed vocabulary of document kinds and the rule that grades evidence. One constant
// table gives each kind its identifier and symbol; the two forward lookups index it by enum value,
// while the reverse lookup scans it by identifier. Titles go through a switch instead, so they are
// localised at each call. The two word tables at the end are built once, on first use, and handed
// out by reference.
struct KindRow {
    ScenarioKind kind;
    std::string_view raw;
    std::string_view symbol;
};

// Row order must equal the enumerator order, since rawValue and symbol use the enum value as the
// index: travel is 3 and must be the fourth row. The kind column does not guard this; only
// scenarioKindFromRaw reads it.
constexpr std::array<KindRow, 11> kKinds{{
    {ScenarioKind::invoice, "invoice", "doc.text.below.ecg"},
    {ScenarioKind::payment, "payment", "creditcard"},
    {ScenarioKind::bankStatement, "bankStatement", "building.columns"},
    {ScenarioKind::travel, "travel", "airplane"},
    {ScenarioKind::paper, "paper", "doc.richtext"},
    {ScenarioKind::screenshot, "screenshot", "camera.viewfinder"},
    {ScenarioKind::idDoc, "idDoc", "person.text.rectangle"},
    {ScenarioKind::installer, "installer", "shippingbox"},
    {ScenarioKind::contract, "contract", "signature"},
    {ScenarioKind::document, "document", "doc.text"},
    {ScenarioKind::unknown, "unknown", "doc"},
}};

}  // namespace

std::string_view rawValue(ScenarioKind kind) { return kKinds[static_cast<std::size_t>(kind)].raw; }

std::optional<ScenarioKind> scenarioKindFromRaw(std::string_view raw) {
    for (const KindRow& r : kKinds)
        if (r.raw == raw) return r.kind;
    return std::nullopt;
}

std::string_view symbol(ScenarioKind kind) { return kKinds[static_cast<std::size_t>(kind)].symbol; }

std::string title(ScenarioKind kind) {
    switch (kind) {
        case ScenarioKind::invoice: return L("报销发票");
        case ScenarioKind::payment: return L("付款凭证");
        case ScenarioKind::bankStatement: return L("银行对账单");
        case ScenarioKind::travel: return L("行程单");
        case ScenarioKind::paper: return L("学术论文");
        case ScenarioKind::screenshot: return L("截图");
        case ScenarioKind::idDoc: return L("证件");
        case ScenarioKind::installer: return L("安装包");
        case ScenarioKind::contract: return L("合同协议");
        case ScenarioKind::document: return L("文档");
        case ScenarioKind::unknown: break;
    }
    // Reached by unknown through its break, and by a value outside the enum.
    return L("文件");
}

std::string_view rawValue(ScenarioMatch::Conf conf) {
    switch (conf) {
        case ScenarioMatch::Conf::high: return "high";
        case ScenarioMatch::Conf::medium: return "medium";
        case ScenarioMatch::Conf::low: break;
    }
    return "low";
}

ScenarioMatch::Conf scenarioConfidence(int sourceClass, int strength, bool grounded) {
    using Conf = ScenarioMatch::Conf;
    // Grounding is tested first, so strength cannot rescue an ungrounded answer: class 0 with
    // strength 3 is still low.
    if (!grounded) return Conf::low;
    if (sourceClass == 0) return strength >= 2 ? Conf::high : strength == 1 ? Conf::medium : Conf::low;
    // Strength beyond 1 adds nothing here: class 1 with strength 5 is medium, where class 0 would
    // be high.
    if (sourceClass == 1 || sourceClass == 2) return strength >= 1 ? Conf::medium : Conf::low;
    return Conf::low;
}

const std::map<std::string, int, std::less<>>& englishMonths() {
    // The transparent std::less<> lets callers look up a string_view without building a
    // std::string.
    static const std::map<std::string, int, std::less<>> months{
        {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"may", 5}, {"jun", 6},
        {"jul", 7}, {"aug", 8}, {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}};
    return months;
}

const std::set<std::string, std::less<>>& genericFileNames() {
    // Matching is exact, so a caller has to lower-case the name first: "Scan" is not found, "scan"
    // is.
    static const std::set<std::string, std::less<>> names{
        "untitled", "untitled document", "unnamed", "no title", "new document", "new text document", "new file",
        "new", "document", "documents", "doc", "docs", "file", "files", "download", "downloads", "scan", "scanned",
        "scanned document", "image", "images", "picture", "photo", "photos", "img", "dsc", "dscn", "pxl", "temp",
        "tmp", "copy", "attachment", "output", "新建文本文档", "新建文档", "新建文件", "未命名", "未命名文档",
        "无标题", "扫描件", "扫描文档", "文档", "图片", "照片", "下载", "微信图片"};
    return names;
}

}  // namespace brindlex
