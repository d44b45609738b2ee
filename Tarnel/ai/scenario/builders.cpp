// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/scenario/builders.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "ai/scenario/parties.h"
#include "ai/scenario/patterns.h"
#include "brindlex/loc.h"

namespace brindlex {

namespace {

using Conf = ScenarioMatch::Conf;

// The date found in the document (an ambiguous one counts), else the file's.
std::string chosenDate(const ScenarioInput& in, const FoundDate& found) {
    return found.date.empty() ? in.fileDate : found.date;
}

// Works on bytes of yyyy-mm-dd text: "2024-05-17" gives "2024-05". A value of six bytes or fewer,
// the empty one included, comes back as it is, so a missing date does not throw here.
std::string monthOf(const std::string& date) { return date.size() > 6 ? date.substr(0, 7) : date; }

// Empty parts leave no trace, so callers may pass slots that were not found: {"", "付款", "88元",
// "凭证"} gives "付款_88元_凭证", with no leading or doubled underscore. If all are empty the result is
// empty and the caller needs its own fallback.
std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += '_';
        out += p;
    }
    return out;
}

// High confidence is enough by itself; medium needs a strength of at least 2, and low never files,
// whatever the strength.
bool filingRule(Conf conf, int strength) { return conf == Conf::high || (conf == Conf::medium && strength >= 2); }

// The label of the first keyword the text holds.
std::string labelOf(std::initializer_list<std::pair<std::string_view, std::string>> table, std::string_view text) {
    // The table's order decides, not the position in the text. A specific keyword must therefore
    // stand before a general one that could also occur in the same document.
    for (const auto& [keyword, label] : table)
        if (containsFolded(text, keyword)) return label;
    return {};
}

// The answer when the text holds it, else empty.
std::string kept(const std::optional<std::string>& answer, std::string_view text) {
    // This keeps invented model answers out of names: a missing, empty or ungrounded answer all
    // end as the empty string, which the builders treat as a slot not found.
    return answer && isGrounded(*answer, text) ? *answer : std::string();
}

// Never high, because a title line or a model's phrase is the sole evidence. Source classes up to
// 2 give medium; 3, the default in ScenarioInput, gives low.
Conf screenshotOrTitleConf(int sourceClass) { return sourceClass <= 2 ? Conf::medium : Conf::low; }

std::vector<std::string> list(std::initializer_list<const char*> words) { return {words.begin(), words.end()}; }

}  // namespace

std::optional<std::string> askSlot(const ScenarioInput& in, const std::string& question) {
    // The call pointer is optional, so it is tested before its stop token is read. Both early
    // exits leave the probe unmarked, since no question was put.
    if (!in.call || in.call->stop.stop_requested()) return std::nullopt;
    std::optional<std::string> answer;
    // Without an ask callback the answer stays absent and falls through to the probe below,
    // exactly as a model that gave nothing would.
    if (in.call->ask) answer = in.call->ask(question, in.text, in.model, in.call->stop);
    if (answer && !answer->empty()) return answer;
    // A run stopped while it asked is not a missing answer.
    if (!in.call->stop.stop_requested()) ModelSlotProbe::markMissed(in.call->probe);
    // The result here is either absent or an empty string. Callers must handle both, which kept()
    // and isGrounded() do.
    return answer;
}

// The input is not read: the match is fixed and holds a folder but no base name, so an installer
// is offered for filing and not for renaming.
ScenarioMatch buildInstaller(const ScenarioInput&) {
    ScenarioMatch m;
    m.kind = ScenarioKind::installer;
    m.conf = Conf::high;
    m.recognized = L("这是个安装包/安装器——装完通常就不用留了");
    m.folderHint = L("_安装包");
    m.bucketKeywords = list({"安装", "installer", "待清理"});
    m.filingReady = true;
    m.note = L("永不删除，只移到 _安装包 集中，方便你装完自己清");
    m.signalStrength = 1;
    return m;
}

// Kind and confidence stay at the defaults of ScenarioMatch and no name or folder is set. The two
// texts are all the user gets until the content is downloaded.
ScenarioMatch buildCloudPlaceholder(const ScenarioInput&) {
    ScenarioMatch m;
    m.recognized = L("☁︎ 在线文件（未下载正文）");
    m.note = L("为省流量默认不下载云端文件；要按内容起名/归类，右键选「下载并读内容起名」");
    return m;
}

// The label depends on keywords alone, while strongNumber, decided by the caller, moves just the
// strength (2 or 1) and through it the confidence. filingReady is not set, in keeping with the
// note that moving the file is left to the user.
ScenarioMatch buildIdDoc(const ScenarioInput& in, bool strongNumber) {
    std::string label = labelOf({{"身份证", L("身份证")},
                                 {"护照", L("护照")},
                                 {"Passport", L("护照")},
                                 {"驾驶证", L("驾照")},
                                 {"驾照", L("驾照")},
                                 {"港澳通行证", L("通行证")},
                                 {"居住证", L("居住证")}},
                                in.text);
    // The label goes into both the name and the message, so it must not be empty.
    if (label.empty()) label = L("证件");
    ScenarioMatch m;
    m.kind = ScenarioKind::idDoc;
    m.signalStrength = strongNumber ? 2 : 1;
    m.conf = scenarioConfidence(in.sourceClass, m.signalStrength, true);
    m.recognized = L("这看起来是%@——内容只在本地识别，没有上传", label);
    m.base = L("%@_本人", label);  // never the document's number
    // The text is not searched for a date here, so a birth or expiry date printed on the document
    // cannot become the prefix.
    m.datePrefix = in.fileDate;
    m.folderHint = L("证件");
    m.bucketKeywords = list({"证件", "身份", "重要"});
    m.sensitive = true;
    m.renameReady = true;
    m.note = L("命名不含证件号；建议放进受保护文件夹（手动）");
    return m;
}

ScenarioMatch buildPayment(const ScenarioInput& in) {
    const std::string amount = amountInText(in.text);
    // First hit in table order wins. "银行" stands last because a wallet payment often mentions the
    // bank card behind it: a text with both 支付宝 and 银行 is labelled 支付宝.
    const std::string channel = labelOf({{"微信支付", "微信支付"},
                                         {"微信", "微信支付"},
                                         {"支付宝", "支付宝"},
                                         {"Alipay", "支付宝"},
                                         {"云闪付", "云闪付"},
                                         {"PayPal", "PayPal"},
                                         {"Stripe", "Stripe"},
                                         {"Apple Pay", "Apple Pay"},
                                         {"Venmo", "Venmo"},
                                         {"Zelle", "Zelle"},
                                         {"银行", "银行"}},
                                        in.text);
    const FoundDate date = findDate(in.text, {"支付时间", "交易时间", "时间", "日期", "Payment Date", "Date", "Paid on"});
    ScenarioMatch m;
    m.kind = ScenarioKind::payment;
    // Ranges from 1 to 3: the kind itself counts one, a found amount and a found channel one each.
    m.signalStrength = 1 + (amount.empty() ? 0 : 1) + (channel.empty() ? 0 : 1);
    m.conf = scenarioConfidence(in.sourceClass, m.signalStrength, true);
    // Slots not found drop out of the name. With 支付宝 and no amount the parts are 支付宝, 付款 and 凭证.
    m.base = joined({sanitizeSlot(channel), L("付款"), sanitizeSlot(amount), L("凭证")});
    m.recognized = L("这看起来是%@付款/转账凭证", channel.empty() ? std::string() : L("%@的", channel));
    if (!amount.empty()) m.recognized += L("，%@", amount);
    m.datePrefix = chosenDate(in, date);
    // Needs datePrefix set first. Taking the month from it keeps the folder and the name on the
    // same date, whether that came from the text or from the file.
    m.folderHint = L("财务/凭证/%@", monthOf(m.datePrefix));
    m.bucketKeywords = list({"凭证", "付款", "财务"});
    m.renameReady = true;
    // With neither amount nor channel the strength is 1, so at medium confidence the file may be
    // renamed but is not ready to be filed.
    m.filingReady = filingRule(m.conf, m.signalStrength);
    return m;
}

ScenarioMatch buildBankStatement(const ScenarioInput& in) {
    // When the content could not be read, the file name is searched for the bank instead. The
    // match is copied into a string because a later fallback may replace it.
    std::string bank(firstContained({"招商银行", "工商银行", "建设银行", "中国银行", "农业银行", "交通银行", "中信银行", "浦发",
                                     "民生银行", "平安银行", "兴业银行", "广发", "邮储"},
                                    in.readable ? in.text : in.name)
                         .value_or(""));
    // Tried on readable text alone, and after the fixed list has failed. "N\\.A" is written
    // without its final dot because organizationWithSuffix demands a word boundary after the
    // suffix and takes a closing dot itself.
    if (bank.empty() && in.readable)
        bank = organizationWithSuffix(in.text,
                                      "(?:Bank|Bancorp|N\\.A|National[ \\t]+Association|Credit[ \\t]+Union|F\\.S\\.B|Building[ \\t]+"
                                      "Society|Trust[ \\t]+Company)");
    // A file name is not searched for a period, so an unreadable statement reaches a strength of 2
    // at most, by its bank.
    const std::string period =
        in.readable ? findMonth(in.text, {"账单周期", "账单月份", "周期", "Statement Period", "Billing Period", "Statement Date",
                                          "Closing Date"})
                    : std::string();
    ScenarioMatch m;
    m.kind = ScenarioKind::bankStatement;
    m.signalStrength = 1 + (bank.empty() ? 0 : 1) + (period.empty() ? 0 : 1);
    m.conf = scenarioConfidence(in.sourceClass, m.signalStrength, true);
    m.base = sanitizeSlot(bank.empty() ? L("银行") : bank) + "_" + L("对账单");
    // A statement covers a period, so the prefix is a month and not a day: without a period in the
    // text, a file dated 2024-05-17 gets 2024-05.
    m.datePrefix = period.empty() ? monthOf(in.fileDate) : period;
    m.recognized = L("这看起来是%@对账单", bank.empty() ? std::string() : L("%@的", bank));
    if (in.ext == "pdf" && !in.readable) m.recognized += L("（加密 PDF，只读了文件名）");
    m.folderHint = L("财务/对账单");
    m.bucketKeywords = list({"对账单", "账单", "银行", "财务"});
    m.renameReady = true;
    m.filingReady = filingRule(m.conf, m.signalStrength);
    return m;
}

// Carrier and route are independent finds; each adds one to the strength and each may be missing.
// The match is ready for renaming, while filingReady is left at its default.
ScenarioMatch buildTravel(const ScenarioInput& in) {
    std::string carrier(
        firstContained({"国航", "东航", "南航", "海航", "深航", "厦航", "川航", "吉祥", "春秋", "12306", "携程", "飞猪"}, in.text)
            .value_or(""));
    // The suffix search covers carriers and hotels outside the fixed list, and runs only when the
    // list gave nothing.
    if (carrier.empty())
        carrier = organizationWithSuffix(
            in.text, "(?:Airlines?|Airways?|Air[ \\t]+Lines?|Hotels?|Inn|Suites?|Resorts?|Lodge|Hostel|Railways?|Cruises?)");
    std::string route;
    // Two Chinese place names are preferred; three-letter codes are tried when there are none.
    // Whatever separator the text used, the route is rebuilt with a plain hyphen, so "PEK → SHA"
    // and "PEK to SHA" both become "PEK-SHA".
    if (const auto g = firstMatchGroups("([\\u4e00-\\u9fa5]{2,6})\\s?[-—→]\\s?([\\u4e00-\\u9fa5]{2,6})", in.text))
        route = (*g)[1] + "-" + (*g)[2];
    else if (const auto a = firstMatchGroups("\\b([A-Z]{3})\\s*(?:[-—→]|to)\\s*([A-Z]{3})\\b", in.text, kRegexPlain))
        route = (*a)[1] + "-" + (*a)[2];
    const FoundDate date =
        findDate(in.text, {"出发", "起飞", "乘机", "入住", "Departure", "Departs", "Check-in", "Travel Date"});
    ScenarioMatch m;
    m.kind = ScenarioKind::travel;
    m.signalStrength = 1 + (carrier.empty() ? 0 : 1) + (route.empty() ? 0 : 1);
    m.conf = scenarioConfidence(in.sourceClass, m.signalStrength, true);
    // Without a carrier the generic word takes its place, so the name never begins with the
    // document type alone: 行程, 行程单, then the route if there is one.
    m.base = joined({sanitizeSlot(carrier.empty() ? L("行程") : carrier), L("行程单"), sanitizeSlot(route)});
    m.recognized = L("这看起来是行程单");
    if (!carrier.empty()) m.recognized += L("（%@）", carrier);
    if (!route.empty()) m.recognized += L("，%@", route);
    m.datePrefix = chosenDate(in, date);
    m.folderHint = L("出行");
    m.bucketKeywords = list({"行程", "出行", "差旅", "travel"});
    m.renameReady = true;
    return m;
}

ScenarioMatch buildUnknown(const ScenarioInput&) { return {}; }

// Patterns find the parties, item, total and date; the model is asked only for a seller that the
// patterns missed. The strength then reflects how much was read directly from the text.
ScenarioMatch buildInvoice(const ScenarioInput& in) {
    const std::string total = invoiceTotal(in.text);
    // Only the date search gets the text with full-width forms normalised; the other searches are
    // handed in.text unchanged.
    const FoundDate date = findDate(normalizeFullWidth(in.text), {"开票日期", "开票", "日期", "Invoice Date", "Date", "Issued"});
    Parties parties = chineseParties(in.text);
    std::string item;
    // Invoice lines put the tax category between asterisks and the item after them: "*餐饮服务*餐费"
    // gives 餐费. The category is matched but not captured.
    if (const auto g = firstMatchGroups("\\*[^*\\n]{0,20}\\*\\s*([\\u4e00-\\u9fa5]{2,10})", in.text)) item = (*g)[1];
    // A railway ticket without such a starred line still gets a telling item instead of the
    // general word for an invoice.
    if (item.empty() && isRailwayTicket(in.text)) item = L("火车票");
    std::string buyerShort = shortCompanyName(parties.buyer);
    // The lazy count stops at the first place ending, so the shortest leading place name is taken.
    // "苏州市星河科技有限公司" is first shortened to 苏州市星河科技 and then to 星河科技.
    if (const auto g = firstMatchGroups(
            "^([\\u4e00-\\u9fa5]{2,10}?(?:综合保税区|保税港区|保税区|经济技术开发区|经济开发区|高新技术产业开发区|高新区|开发区|工业园区|产业园区|"
            "新区|自治州|自治区|省|市))",
            buyerShort)) {
        // The pattern is anchored at the start, so the byte length of the group is also the offset
        // where the rest begins, and no character is split.
        const std::string rest = buyerShort.substr((*g)[1].size());  // a leading place name dropped
        // If one character or nothing would remain, the place name stays, as the remainder could
        // not identify the buyer.
        if (characterCount(rest) > 1) buyerShort = rest;
    }
    ScenarioMatch m;
    m.kind = ScenarioKind::invoice;
    int strength = 2;
    if (parties.seller.empty()) {
        // An answer that the text does not bear out leaves the seller empty, and joined() then
        // drops it from the name.
        parties.seller = kept(askSlot(in, "这张发票的销售方/开票公司名称（中文优先）"), in.text);
        // A seller that the patterns missed costs a point even if the model supplies it. This must
        // come before the additions below.
        strength = 1;
    }
    // Total and date add one each, the date only if unambiguous. Pattern-found seller, total and
    // an ambiguous date give 2 + 1 + 0 = 3; the range is 1 to 4.
    strength += (total.empty() ? 0 : 1) + (!date.date.empty() && !date.ambiguous ? 1 : 0);
    m.signalStrength = strength;
    // Grounded is passed as true because the seller is by now either taken from the text, checked
    // against it, or empty.
    m.conf = scenarioConfidence(in.sourceClass, strength, true);
    m.base = joined({sanitizeSlot(parties.seller), sanitizeSlot(item.empty() ? L("发票") : item), sanitizeSlot(buyerShort),
                     sanitizeSlot(total)});
    if (m.base.empty()) m.base = L("发票");
    std::string who = parties.seller;
    // The buyer is mentioned only behind a known seller, since the phrase reads "seller to buyer"
    // and would otherwise lack its subject.
    if (!who.empty() && !buyerShort.empty()) who += L(" 开给 %@", buyerShort);
    if (!who.empty()) who += L(" 的");
    m.recognized = L("这看起来是%@%@", who, item.empty() ? L("报销发票") : L("%@发票", item));
    if (!total.empty()) m.recognized += L("，%@", total);
    if (!date.date.empty()) m.recognized += L("，开票日 %@", monthDaySlash(date.date));
    // An ambiguous date still serves as prefix and in the message, although it earned no strength.
    m.datePrefix = chosenDate(in, date);
    m.folderHint = L("财务/%@", monthOf(m.datePrefix));
    m.bucketKeywords = list({"财务", "报销", "发票", "invoice"});
    m.renameReady = true;
    m.filingReady = filingRule(m.conf, strength);
    return m;
}

// The title is sought in three steps: a short first line with a contract word, then a name in 《》
// anywhere, then the model. filingReady is not set, so contracts are named here but not declared
// ready to be moved.
ScenarioMatch buildContract(const ScenarioInput& in) {
    const std::string line = firstNonEmpty(trimmedLines(splitNonEmpty(in.text, '\n'))).value_or("");
    const std::size_t limit = matches("[\\u4e00-\\u9fa5]", line) ? 30 : 60;
    std::string title;
    if (!line.empty() && characterCount(line) <= limit &&
        (containsAnyText({"合同", "协议", "备忘录", "Agreement", "Contract"}, line) ||
         containsAnyPattern({"NDA", "Terms\\s+and\\s+Conditions", "Memorandum\\s+of\\s+Understanding", "Letter\\s+of\\s+Intent",
                             "Statement\\s+of\\s+Work"},
                            line)))
        title = line;
    else if (const auto g = firstMatchGroups("《([^》]{2,30})》", in.text))
        title = (*g)[1];
    int strength = 3;
    bool grounded = true;
    if (title.empty()) {
        const auto answer = askSlot(
            in, "这份文件的标题或合同类型（如『股权转让协议』『劳动合同』『保密协议』），只给名称，不要写人名或公司名");
        // An absent answer, as after a stop, counts as ungrounded too. The title is then emptied,
        // the generic name is used and the confidence is worked out as ungrounded.
        grounded = answer && isGrounded(*answer, in.text);
        title = grounded ? *answer : std::string();
        strength = 2;
    }
    const FoundDate date =
        findDate(in.text, {"签署日期", "签订日期", "签署于", "落款", "日期", "Effective Date", "Dated", "Date"});
    ScenarioMatch m;
    m.kind = ScenarioKind::contract;
    m.signalStrength = strength;
    m.conf = scenarioConfidence(in.sourceClass, strength, grounded);
    m.base = sanitizeSlot(title.empty() ? L("合同协议") : title);
    m.datePrefix = chosenDate(in, date);
    m.recognized = L("这看起来是%@", title.empty() ? L("合同/协议") : title);
    m.folderHint = L("合同协议");
    m.bucketKeywords = list({"合同", "协议", "法务", "contract"});
    m.renameReady = true;
    m.groundedSlot = grounded;
    return m;
}

// The model is asked each time, as no pattern here looks for author or title. The identifiers and
// the structure flag come from the caller and decide the strength, whatever the model says.
ScenarioMatch buildPaper(const ScenarioInput& in, const std::string& arxiv, const std::string& doi, bool structure) {
    const auto answer = askSlot(in, "这篇论文的『第一作者姓_短标题』，英文论文用英文、中文用中文，例如 Lindqvar_sparse-lattice-routing");
    // No answer is not a wrong answer: nothing doubtful enters the name, so it counts as grounded.
    // Only a non-empty answer that the text does not support lowers this flag.
    const bool grounded = !answer || answer->empty() || isGrounded(*answer, in.text);
    const std::string answerKept = kept(answer, in.text);
    ScenarioMatch m;
    m.kind = ScenarioKind::paper;
    // An arXiv number or DOI gives 2, otherwise paper-like structure gives 1, otherwise 0.
    m.signalStrength = !arxiv.empty() || !doi.empty() ? 2 : structure ? 1 : 0;
    m.conf = scenarioConfidence(in.sourceClass, m.signalStrength, grounded);
    m.base = answerKept.empty() ? std::string("paper") : sanitizeSlot(answerKept) + "_paper";
    // Added after sanitizeSlot, so the 40-character limit on the title cannot cut the identifier
    // short.
    if (!arxiv.empty()) m.base += "_arXiv-" + arxiv;
    m.datePrefix = chosenDate(in, findDate(in.text, {"Submitted", "Published", "发表"}));
    m.recognized = L("这看起来是学术论文");
    if (!answerKept.empty()) m.recognized += L("：%@", answerKept);
    if (!arxiv.empty()) m.recognized += L("（arXiv %@）", arxiv);
    m.folderHint = L("资料/论文");
    m.bucketKeywords = list({"论文", "文献", "paper", "阅读", "资料"});
    // Low confidence still allows a rename if an identifier or the structure spoke for a paper.
    m.renameReady = m.conf != Conf::low || m.signalStrength > 0;
    m.groundedSlot = grounded;
    return m;
}

ScenarioMatch buildScreenshot(const ScenarioInput& in) {
    // A phrase not supported by the recognised text is dropped and handled below just like no
    // answer, giving the plain name without a topic.
    const std::string answer = kept(askSlot(in, screenshotTopicQuestion(Loc::shared().language())), in.text);
    ScenarioMatch m;
    m.kind = ScenarioKind::screenshot;
    m.conf = screenshotOrTitleConf(in.sourceClass);
    if (answer.empty()) {
        m.base = L("截图");
        m.recognized = L("这是张截图（没读出明确主题，先把时间戳名换成可读名）");
    } else {
        m.base = L("截图_%@", sanitizeSlot(answer));
        m.recognized = L("截到一段：%@", answer);
    }
    m.datePrefix = in.fileDate;  // a screenshot's text is not searched for dates
    m.folderHint = L("截图/%@", monthOf(in.fileDate));
    m.bucketKeywords = list({"截图", "截屏", "screenshot"});
    m.renameReady = true;
    m.signalStrength = 1;
    return m;
}

// A title line in the text settles the matter without the model; otherwise one question is asked,
// and an unsupported answer leaves m.base unset.
ScenarioMatch buildDocument(const ScenarioInput& in) {
    // Kept as a lambda so that the text is searched for a date only on the two paths that take
    // their title from the content.
    auto documentDate = [&] { return chosenDate(in, findDate(in.text, {"日期", "Date", "发布", "报告日期"})); };
    ScenarioMatch m;
    m.kind = ScenarioKind::document;
    if (const auto line = firstTitleCandidate(trimmedLines(splitNonEmpty(in.text, '\n')))) {
        m.conf = screenshotOrTitleConf(in.sourceClass);
        m.base = sanitizeSlot(*line);
        m.datePrefix = documentDate();
        m.recognized = L("这看起来是：%@", *line);
        m.renameReady = true;
        m.signalStrength = 1;
        // Leaving here saves the model call, and the grounding flag keeps its default because no
        // answer was used.
        return m;
    }
    const auto answer = askSlot(in, "用一句不超过14字的短语概括这份文档是什么（标题或主题），只给短语、不要解释");
    const bool grounded = answer && isGrounded(*answer, in.text);
    const bool generic = isGenericFileName(in.name);
    m.signalStrength = generic ? 1 : 0;
    m.conf = scenarioConfidence(in.sourceClass, m.signalStrength, grounded);
    if (grounded) {
        m.base = sanitizeSlot(*answer);
        m.datePrefix = documentDate();
        m.recognized = L("这看起来是：%@", *answer);
    } else {
        m.datePrefix = in.fileDate;
        m.recognized = L("文档（无法确定标题）");
    }
    // A file whose current name says something is renamed only above low confidence. A generic
    // name has little to lose, so it is ready even then.
    m.renameReady = m.conf != Conf::low || generic;
    m.groundedSlot = grounded;
    return m;
}

}  // namespace brindlex
