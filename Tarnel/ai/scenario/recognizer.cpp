// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/scenario/recognizer.h"

#include "ai/extract/extract.h"
#include "ai/scenario/builders.h"
#include "ai/scenario/filedate.h"
#include "ai/scenario/parties.h"
#include "ai/scenario/patterns.h"

namespace brindlex {

namespace {

// Changes only the bytes A to Z, so the multi-byte characters of a UTF-8 name stay intact and the
// locale plays no part.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The extension as the path's rules give it ("" for ".bashrc"), lower-cased.
std::string extensionOf(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return lowerAscii(ext);
}

// Works in two steps: the text must name a kind of document, and then show a typical field label
// or a number. The word "passport" in a letter is thus not enough. strongNumber is written only
// once the first step has passed, so the caller must initialise it.
bool isIdentityDocument(const ScenarioInput& in, bool& strongNumber) {
    const std::string_view t = in.text;
    if (!containsAnyPattern({"Driver'?s\\s+Licen[sc]e", "Driving\\s+Licen[sc]e", "Social\\s+Security", "Identity\\s+Card",
                             "Residence\\s+Permit", "Green\\s+Card"},
                            t) &&
        !containsAnyText({"身份证", "公民身份号码", "护照", "Passport", "驾驶证", "驾照", "港澳通行证", "居住证"}, t))
        return false;
    // Accepts 17 digits followed by a digit or X, digits grouped 3-2-4, or the word "passport"
    // with a number label after it. The last form does not check that a number follows.
    strongNumber = matches("\\b\\d{17}[\\dXx]\\b", t) || matches("(?i)passport\\s*(no|number|号)", t) ||
                   matches("\\b\\d{3}-\\d{2}-\\d{4}\\b", t);
    const bool labels = containsAnyText(
        {"签发机关", "有效期限", "公民身份号码", "出生", "性别", "民族", "Nationality", "Date of Birth", "Date of Expiry"}, t);
    const bool englishFields =
        !labels && containsAnyPattern({"Date\\s+of\\s+Issue", "Place\\s+of\\s+Birth", "Given\\s+Names?", "Surname",
                                       "Issuing\\s+Authority", "Expiration\\s+Date", "Licen[sc]e\\s+(?:No|Number)",
                                       "Class\\s+(?:No|Number)"},
                                      t);
    return labels || strongNumber || englishFields;
}

enum class Money { none, invoice, payment };

// Invoice words are tested before payment words, so a text with both "发票" and "支付成功" is an
// invoice. The two payment tests are lambdas because they are needed in two places and are run
// only when reached.
Money invoiceOrPayment(std::string_view t) {
    auto englishPayment = [&] {
        return containsAnyPattern({"Payment\\s+(?:Confirmation|Received|Successful|Sent|Complete)",
                                   "Transaction\\s+(?:Complete|Completed|Successful)", "Charged", "Refunded?",
                                   "Receipt\\s+of\\s+Payment", "Successfully\\s+paid"},
                                  t);
    };
    auto chinesePayment = [&] {
        return containsAnyText({"支付成功", "付款成功", "转账成功", "已支付", "交易成功", "收款成功", "Payment Successful", "Paid",
                                "支付凭证", "转账凭证"},
                               t);
    };
    bool english = containsAnyPattern({"Bill\\s+To", "Billed\\s+To", "Sold\\s+By", "Invoice\\s+(?:No|Number|ID|Date|Total)",
                                       "Tax\\s+Invoice", "Sales\\s+Receipt", "Purchase\\s+Receipt", "Order\\s+Confirmation",
                                       "Receipt\\s+(?:No|Number)", "Remit\\s+To", "Amount\\s+Due"},
                                      t);
    // "Receipt" alone could mean either kind. It counts as an invoice only if no payment phrase is
    // present: "Receipt" with "Payment Successful" goes on to the payment test.
    if (!english && containsAnyPattern({"Receipt"}, t) && !englishPayment()) english = !chinesePayment();
    if (english || containsAnyText({"发票", "增值税", "价税合计", "纳税人识别号", "购买方", "销售方", "开票日期", "发票号码",
                                    "发票代码", "电子客票", "行程单", "Invoice", "Tax Invoice"},
                                   t))
        return Money::invoice;
    if (chinesePayment() || englishPayment()) return Money::payment;
    return Money::none;
}

// Readable text decides by itself. A readable PDF named "statement.pdf" whose text holds none of
// these phrases is no statement.
bool isStatement(const ScenarioInput& in) {
    if (in.readable)
        return containsAnyText({"对账单", "账户对账单", "信用卡账单", "月结单", "Statement", "Account Statement"}, in.text) ||
               containsAnyPattern({"Billing\\s+Statement", "Account\\s+Summary", "Statement\\s+Period", "Statement\\s+of\\s+Account",
                                   "Closing\\s+Balance", "Opening\\s+Balance", "Beginning\\s+Balance", "Ending\\s+Balance",
                                   "Available\\s+Credit", "Minimum\\s+Payment\\s+Due", "Previous\\s+Balance"},
                                  in.text);
    // Without readable text, as in a scan, the name is the only evidence, and it is accepted for
    // PDF files only.
    return in.ext == "pdf" && containsAnyText({"对账单", "账单", "statement"}, in.name);
}

// Needs a word for the kind of document and also one about parties, signing or terms. An article
// that merely mentions an "Agreement" does not pass on the first group alone.
bool isContract(std::string_view t) {
    return (containsAnyText({"合同", "协议", "备忘录", "Agreement", "Contract", "MOU"}, t) ||
            containsAnyPattern({"Non-?Disclosure(?:\\s+Agreement)?", "NDA", "Terms\\s+and\\s+Conditions", "Terms\\s+of\\s+Service",
                                "Master\\s+Services?\\s+Agreement", "Services?\\s+Agreement", "Letter\\s+of\\s+Intent",
                                "Memorandum\\s+of\\s+Understanding", "Statement\\s+of\\s+Work"},
                               t)) &&
           (containsAnyText({"甲方", "乙方", "丙方", "各方", "签署", "签订", "盖章", "Party", "本协议", "本合同"}, t) ||
            containsAnyPattern({"Effective\\s+Date", "Whereas", "IN\\s+WITNESS\\s+WHEREOF", "by\\s+and\\s+between",
                                "hereby\\s+agrees?", "Governing\\s+Law", "Confidential\\s+Information", "Signature", "Signed\\s+by",
                                "Disclosing\\s+Party", "Receiving\\s+Party"},
                               t));
}

// One word is enough here, and words like "Reservation" or "Arrival" are common. The test
// therefore depends on running after the identity, invoice, payment, statement and contract tests.
bool isTravel(std::string_view t) {
    return containsAnyText({"行程单", "电子客票", "航班", "登机牌", "Boarding", "Itinerary", "车次", "检票口", "酒店确认", "入住",
                            "Check-in", "Reservation"},
                           t) ||
           containsAnyPattern({"Flights?", "E-?ticket", "Boarding\\s+Pass", "Departure", "Arrival",
                               "Booking\\s+(?:Confirmation|Reference)", "Hotel\\s+Confirmation", "Confirmation\\s+(?:No|Number|Code)",
                               "PNR", "Passenger", "Check-?out"},
                              t);
}

constexpr std::string_view kInstallerName = "(?i)(setup|installer|安装包|安装程序)";
constexpr std::string_view kScreenshotName = "(?i)(截屏|截图|screenshot|screen shot|cleanshot|shottr|snip|微信图片)";

}  // namespace

bool imageTextMatters(const std::filesystem::path& image) {
    const std::string name = image.filename().string();
    // Uses the same name patterns as recognizeScenario, so both agree on installers and
    // screenshots. The name is tested first because the photo check has to read the file.
    if (matches(kInstallerName, name) || matches(kScreenshotName, name)) return true;
    return !isCameraPhoto(image);
}

ScenarioMatch recognizeScenario(const std::filesystem::path& file, std::string_view text, std::string_view src,
                                const std::string& model, const RecognizerCall& call) {
    return recognizeScenario(file, text, src, model, call, fileDateString(file));
}

// The order of the tests is the priority: the first that holds picks the builder. File kind and
// name come first, then text from the narrowest evidence to the widest. Moving a test changes the
// result for files that satisfy several.
ScenarioMatch recognizeScenario(const std::filesystem::path& file, std::string_view text, std::string_view src,
                                const std::string& model, const RecognizerCall& call, std::string fileDate) {
    ScenarioInput in;
    in.name = file.filename().string();
    in.ext = extensionOf(in.name);
    in.text = std::string(text);
    in.src = std::string(src);
    in.fileDate = std::move(fileDate);
    in.sourceClass = textSourceClass(src);
    // The tests on the content rely on this flag: fewer than 8 characters or garbled text counts
    // as no text.
    in.readable = characterCount(text) >= 8 && !looksGarbled(text);
    in.model = model;
    // Only a pointer is stored, so the caller's function object must live until the builder has
    // returned.
    in.call = &call;

    static constexpr std::string_view kInstallerExtensions[] = {"dmg", "pkg", "exe", "msi", "iso"};
    for (std::string_view e : kInstallerExtensions)
        if (in.ext == e) return buildInstaller(in);
    if (matches(kInstallerName, in.name)) return buildInstaller(in);
    if (src == "online") return buildCloudPlaceholder(in);
    if (in.readable) {
        bool strong = false;
        if (isIdentityDocument(in, strong)) return buildIdDoc(in, strong);
        // "行程单" and "电子客票" are in both the invoice and the travel lists. As this test runs first,
        // a text with either becomes an invoice.
        switch (invoiceOrPayment(in.text)) {
            case Money::invoice: return buildInvoice(in);
            case Money::payment: return buildPayment(in);
            case Money::none: break;
        }
    }
    // Stands outside the readable blocks because a PDF without usable text can still be recognised
    // by its name.
    if (isStatement(in)) return buildBankStatement(in);
    if (in.readable) {
        if (isContract(in.text)) return buildContract(in);
        if (isTravel(in.text)) return buildTravel(in);
        std::string arxiv, doi;
        // "arXiv:2401.01234" gives "2401.01234" from group 1. The DOI pattern below has no groups,
        // so its whole match is taken.
        if (const auto g = firstMatchGroups("(?i)arxiv[:\\s]*(\\d{4}\\.\\d{4,5})", in.text)) arxiv = (*g)[1];
        if (const auto g = firstMatchGroups("10\\.\\d{4,9}/[-._;()/:A-Za-z0-9]+", in.text)) doi = (*g)[0];
        // Without an identifier, an abstract must come with a reference list or keywords, since
        // many reports have an abstract alone.
        const bool structure = containsAnyText({"Abstract", "摘要"}, in.text) &&
                               (containsAnyText({"References", "参考文献", "Bibliography"}, in.text) ||
                                containsAnyPattern({"Keywords", "Key\\s+words", "Index\\s+Terms"}, in.text));
        if (!arxiv.empty() || !doi.empty() || structure) return buildPaper(in, arxiv, doi, structure);
    }
    // A screenshot's name is enough even without text. Otherwise the image needs readable
    // recognised text and must not be a camera photo; that check comes last because it opens the
    // file.
    if (matches(kScreenshotName, in.name) ||
        (src == "image-ocr" && in.readable && !isCameraPhoto(file)))
        return buildScreenshot(in);
    // Text recognised in an image does not make a document, so a camera photo that matched nothing
    // above ends as unknown, as does text under 40 characters.
    if (src != "image-ocr" && in.readable && characterCount(text) >= 40) return buildDocument(in);
    return buildUnknown(in);
}

}  // namespace brindlex
