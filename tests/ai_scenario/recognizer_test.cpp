// SPDX-License-Identifier: GPL-3.0-or-later
// The recogniser's decisions and the records of its kinds, with a scripted
// model.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stop_token>

#include "ai/scenario/patterns.h"
#include "ai/scenario/recognizer.h"
#include "scenariotest.h"
#include "testfiles.h"

using namespace brindlex;
using Conf = ScenarioMatch::Conf;

namespace {

// Answers every question with `answer` and records the questions.
struct ScriptedModel {
    // Without an argument the model is asked but has no answer, which differs from answering with
    // an empty string.
    explicit ScriptedModel(std::optional<std::string> a = std::nullopt) : answer(std::move(a)) {}
    std::optional<std::string> answer;
    std::vector<std::string> questions;
    // The returned call points back at this object through the lambda, so the model must outlive
    // it and stay where it is. Each call gets a fresh probe, which keeps one run's missing answer
    // out of the next.
    RecognizerCall call(std::stop_token stop = {}) {
        RecognizerCall c;
        c.ask = [this](const std::string& q, const std::string&, const std::string& model, std::stop_token) {
            questions.push_back(q);
            // An EXPECT is needed here: the ASSERT forms return void and would not compile in a
            // lambda that returns a value.
            EXPECT_EQ(model, "test-model");
            return answer;
        };
        c.stop = stop;
        // Shared, so that a test which keeps the call can read the probe after the recogniser has
        // returned.
        c.probe = std::make_shared<ModelSlotProbe>();
        return c;
    }
};

// With the default call no ask function is set, so the result rests on the file name, the text and
// the source alone.
ScenarioMatch recognize(const std::filesystem::path& file, const std::string& text, const std::string& src,
                        const RecognizerCall& call = {}) {
    return recognizeScenario(file, text, src, "test-model", call);
}

// Nothing exists under this path. Cases that use it are decided by name, text and source, and
// their file date falls back to the fixed today.
const std::filesystem::path kNowhere = "/nonexistent/brindlex";

std::string pngScreenshot() {
    // The length is given because the bytes contain zeros; built from the pointer alone, the
    // string would end at the first one.
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\0\0\0\0\x3a\x7e\x9b\x55\0\0\0\0IEND\xae\x42\x60\x82", 45);
}

// A JPEG whose EXIF names the camera's make.
std::string cameraJpeg() {
    std::string tiff("II*\0\x08\0\0\0\x01\0\x0f\x01\x02\0\x06\0\0\0\x1a\0\0\0\0\0\0\0Canon\0", 32);
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    std::string j = "\xFF\xD8\xFF\xE1";
    // The segment length is stored high byte first and counts its own two bytes: 6 + 32 bytes of
    // content give 40, written as 0 and 40.
    j += char((app1.size() + 2) >> 8), j += char((app1.size() + 2) & 0xFF);
    return j + app1 + "\xFF\xD9";
}

}  // namespace

TEST(Recognizer, DecidesTheKind) {
    ScenarioClockAndLanguage zh;
    const auto dir = testfiles::makeTempFolder("/tmp/brindlex-recognizer-XXXXXX");
    ASSERT_TRUE(dir);
    testfiles::put(*dir / "IMG_0001.jpg", cameraJpeg());
    // The same bytes as the file above under another name, so any difference between the two rows
    // comes from the name.
    testfiles::put(*dir / "截图_0001.jpg", cameraJpeg());
    testfiles::put(*dir / "Screen 1.png", pngScreenshot());
    const std::string ocrText = "会议纪要 下午三点 讨论预算";
    // One on each side of the length from which text without other signs counts as a document.
    const std::string forty(40, 'w'), thirtyNine(39, 'w');

    struct Case {
        const char* what;
        std::filesystem::path file;
        std::string text, src;
        ScenarioKind kind;
    };
    // The rows fix which sign wins when several are present. The .dmg suffix beats invoice text,
    // and an online source gives unknown although the name says 发票, while the encrypted PDF is
    // judged by its name. Seven characters are too few even when they are invoice words. 身份证 needs
    // a second sign beside it, a payment phrase turns a Receipt from invoice to payment, and 电子客票
    // makes an invoice even next to 航班.
    const Case cases[] = {
        {"setup by name", kNowhere / "setup.zip", "", "skip", ScenarioKind::installer},
        {"dmg whatever its text", kNowhere / "a.dmg", "增值税发票 价税合计 ¥1.00", "text", ScenarioKind::installer},
        {"cloud placeholder", kNowhere / "发票.pdf", "", "online", ScenarioKind::unknown},
        {"seven characters", kNowhere / "a.txt", "增值税发票价税", "text", ScenarioKind::unknown},
        {"statement from the name", kNowhere / "5月账单.pdf", "", "pdf", ScenarioKind::bankStatement},
        {"身份证 alone", kNowhere / "a.txt", "这是我的身份证复印件", "text", ScenarioKind::unknown},
        {"身份证 with a label", kNowhere / "a.txt", "身份证 签发机关 某某公安局", "text", ScenarioKind::idDoc},
        {"passport number", kNowhere / "a.txt", "Passport No. E12345678 holder", "text", ScenarioKind::idDoc},
        {"Receipt with 支付成功", kNowhere / "a.txt", "Receipt 支付成功 ¥20.00", "text", ScenarioKind::payment},
        {"Receipt alone", kNowhere / "a.txt", "Receipt for your order", "text", ScenarioKind::invoice},
        {"Receipt, Payment Received", kNowhere / "a.txt", "Receipt: Payment Received", "text", ScenarioKind::payment},
        {"camera photo", *dir / "IMG_0001.jpg", ocrText, "image-ocr", ScenarioKind::unknown},
        {"camera photo named 截图", *dir / "截图_0001.jpg", ocrText, "image-ocr", ScenarioKind::screenshot},
        {"screenshot without EXIF", *dir / "Screen 1.png", ocrText, "image-ocr", ScenarioKind::screenshot},
        {"39 characters", kNowhere / "a.txt", thirtyNine, "text", ScenarioKind::unknown},
        {"40 characters", kNowhere / "a.txt", forty, "text", ScenarioKind::document},
        {"Statement of Work", kNowhere / "a.txt", "Statement of Work between the Party A and Party B", "text",
         ScenarioKind::bankStatement},
        {"电子客票", kNowhere / "a.txt", "航班 CA1234 电子客票 北京—上海", "text", ScenarioKind::invoice},
        {"flight", kNowhere / "a.txt", "Your flight to Oslo departs soon", "text", ScenarioKind::travel},
        {"contract", kNowhere / "a.txt", "保密协议\n甲方：某某\n乙方：某某", "text", ScenarioKind::contract},
        {"paper", kNowhere / "a.txt", "Abstract We study lattices. References [1]", "pdf-text", ScenarioKind::paper},
        {"garbled text", kNowhere / "a.txt", std::string(20, 'a') + "\xEF\xBF\xBD", "text", ScenarioKind::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(recognize(c.file, c.text, c.src).kind, c.kind) << c.what;

    // A camera photo is told by its EXIF before any text recognition.
    EXPECT_FALSE(imageTextMatters(*dir / "IMG_0001.jpg"));
    // It takes only the path, so it can be asked before any text exists. The name 截图 outweighs the
    // camera's EXIF here too.
    EXPECT_TRUE(imageTextMatters(*dir / "截图_0001.jpg"));
    EXPECT_TRUE(imageTextMatters(*dir / "Screen 1.png"));

    const ScenarioMatch cloud = recognize(kNowhere / "发票.pdf", "", "online");
    EXPECT_EQ(cloud.recognized, "☁︎ 在线文件（未下载正文）");
    EXPECT_FALSE(cloud.folderHint);
    const ScenarioMatch byName = recognize(kNowhere / "5月账单.pdf", "", "pdf");
    EXPECT_EQ(byName.recognized, "这看起来是对账单（加密 PDF，只读了文件名）");
    // A failed EXPECT does not leave the test, so the folder is removed even when rows above fail.
    std::filesystem::remove_all(*dir);
}

TEST(Recognizer, ChineseVatInvoice) {
    ScenarioClockAndLanguage zh;
    const std::string text =
        "电子发票（增值税专用发票）\n发票号码：24312000000012345678\n开票日期：2024年05月17日\n"
        "购买方 名称：北京市星河科技有限公司\n纳税人识别号：91110000MA01ABCD1X\n"
        "销售方 名称：上海云帆贸易有限公司\n纳税人识别号：91310000MA1FL0XY2Z\n"
        "*信息技术服务*软件开发费 1 1132.74 13% 147.26\n价税合计（大写）壹仟贰佰捌拾元整 （小写）¥1,280.00\n";
    // The model has no answer to give, so every part of the name below has to come from the text.
    ScriptedModel model;
    const ScenarioMatch m = recognize(kNowhere / "dzfp.pdf", text, "pdf-text", model.call());
    EXPECT_EQ(m.kind, ScenarioKind::invoice);
    // The seller stays whole while the buyer loses its city and company form: 北京市星河科技有限公司 becomes
    // 星河科技. The item is what follows the starred category, and 1,280.00 becomes ¥1280.
    EXPECT_EQ(m.base, "上海云帆贸易有限公司_软件开发费_星河科技_¥1280");
    EXPECT_EQ(m.datePrefix, "2024-05-17");
    // The invoice date serves three times: whole as the prefix, cut to the month for the folder,
    // and as 05/17 in the sentence below.
    EXPECT_EQ(m.folderHint, "财务/2024-05");
    EXPECT_EQ(m.signalStrength, 4);
    EXPECT_EQ(m.conf, Conf::high);
    EXPECT_TRUE(m.filingReady);
    EXPECT_EQ(m.recognized, "这看起来是上海云帆贸易有限公司 开给 星河科技 的软件开发费发票，¥1280，开票日 05/17");
    EXPECT_TRUE(model.questions.empty());  // the seller was in the text
}

TEST(Recognizer, InvoiceSellerFromTheModelOnlyWhenTheTextHoldsIt) {
    ScenarioClockAndLanguage zh;
    const std::string text = "增值税普通发票 *餐饮服务*餐费 合计 88.00 开票日期 2024-05-02 开票方：云帆小馆";
    // The first answer does not occur in the text and must be dropped; the second does and becomes
    // the seller. The text is the same in both runs.
    for (const auto& [answer, seller] : {std::pair<std::string, std::string>{"阿里巴巴", ""}, {"云帆小馆", "云帆小馆"}}) {
        ScriptedModel model(answer);
        const RecognizerCall call = model.call();
        const ScenarioMatch m = recognize(kNowhere / "a.pdf", text, "pdf-text", call);
        EXPECT_EQ(m.kind, ScenarioKind::invoice);
        ASSERT_EQ(model.questions.size(), 1u);
        EXPECT_EQ(model.questions[0], "这张发票的销售方/开票公司名称（中文优先）");
        EXPECT_EQ(m.base, seller.empty() ? "餐费" : seller + "_餐费") << answer;
        // Dropping the answer does not make the match ungrounded, since the item 餐费 stands in the
        // text itself.
        EXPECT_TRUE(m.groundedSlot);
        // An answer that is refused is still an answer; the probe marks only a missing one.
        EXPECT_FALSE(call.probe->missed());
    }
}

TEST(Recognizer, PaymentNativeAndRecognised) {
    ScenarioClockAndLanguage zh;
    const std::string text = "微信支付 支付成功 ¥35.00 支付时间 2024-05-03 12:00";
    const ScenarioMatch native = recognize(kNowhere / "pay.png", text, "text");
    EXPECT_EQ(native.kind, ScenarioKind::payment);
    EXPECT_EQ(native.base, "微信支付_付款_¥35_凭证");
    EXPECT_EQ(native.signalStrength, 3);
    EXPECT_EQ(native.conf, Conf::high);
    EXPECT_TRUE(native.filingReady);
    EXPECT_EQ(native.folderHint, "财务/凭证/2024-05");
    EXPECT_EQ(native.recognized, "这看起来是微信支付的付款/转账凭证，¥35");
    // Only the source differs from the run above. Text read from an image lowers the confidence by
    // one step, but the match stays ready for filing.
    const ScenarioMatch ocr = recognize(kNowhere / "pay.png", text, "image-ocr");
    EXPECT_EQ(ocr.conf, Conf::medium);
    EXPECT_TRUE(ocr.filingReady);
    // The phrase alone is enough for the kind, but with no payment service and no amount the name
    // keeps only its fixed parts and the match is not ready for filing.
    const ScenarioMatch bare = recognize(kNowhere / "pay.txt", "交易成功，感谢使用", "text");
    EXPECT_EQ(bare.base, "付款_凭证");
    EXPECT_EQ(bare.signalStrength, 1);
    EXPECT_FALSE(bare.filingReady);
}

TEST(Recognizer, StatementTravelAndIdentity) {
    ScenarioClockAndLanguage zh;  // today 2026-06-15, the date of a file that cannot be read
    const ScenarioMatch st = recognize(kNowhere / "a.pdf", "招商银行 信用卡账单 账单周期：2024年05月01日-2024年05月31日", "pdf-text");
    EXPECT_EQ(st.kind, ScenarioKind::bankStatement);
    EXPECT_EQ(st.base, "招商银行_对账单");
    // The period's first date gives the month; the day is left out because a statement covers a
    // span.
    EXPECT_EQ(st.datePrefix, "2024-05");
    EXPECT_EQ(st.signalStrength, 3);
    const ScenarioMatch noPeriod = recognize(kNowhere / "a.pdf", "Account Statement for your records", "pdf-text");
    EXPECT_EQ(noPeriod.base, "银行_对账单");
    // Without a period the month comes from the file date, and for a file that cannot be read that
    // is the fixed today.
    EXPECT_EQ(noPeriod.datePrefix, "2026-06");

    const ScenarioMatch trip = recognize(kNowhere / "a.txt", "Itinerary for your stay, thank you", "text");
    EXPECT_EQ(trip.kind, ScenarioKind::travel);
    EXPECT_EQ(trip.base, "行程_行程单");
    EXPECT_EQ(trip.signalStrength, 1);
    const ScenarioMatch flight = recognize(kNowhere / "a.txt", "东航 航班 MU5101 上海—北京 出发 2024-06-01", "text");
    // The dash between the cities becomes a plain hyphen, and the airline takes the place of the
    // general 行程 used above.
    EXPECT_EQ(flight.base, "东航_行程单_上海-北京");
    EXPECT_EQ(flight.datePrefix, "2024-06-01");

    const ScenarioMatch id =
        recognize(kNowhere / "a.jpg", "居民身份证 公民身份号码 11010119900307123X 性别 男 民族 汉", "image-ocr");
    EXPECT_EQ(id.kind, ScenarioKind::idDoc);
    EXPECT_EQ(id.base, "身份证_本人");
    EXPECT_EQ(id.signalStrength, 2);
    EXPECT_TRUE(id.sensitive);
    // The identity number is in the text, and no digit of it may reach the proposed file name.
    EXPECT_EQ(id.base.find_first_of("0123456789"), std::string::npos);
}

TEST(Recognizer, ContractTitles) {
    ScenarioClockAndLanguage zh;
    const std::string line61 = "This Agreement is made between the parties named below today.";
    // Guards the premise of the cases below: the first line is long enough to be passed over as a
    // title, which leaves the title marks or the model to supply one.
    ASSERT_EQ(line61.size(), 62u - 1);
    {
        // The model would give the right title, so the empty list of questions shows that the
        // marks were enough.
        ScriptedModel model("保密协议");
        const ScenarioMatch m = recognize(kNowhere / "a.txt", line61 + "\n《保密协议》 Party A, Party B", "text", model.call());
        EXPECT_EQ(m.kind, ScenarioKind::contract);
        EXPECT_EQ(m.base, "保密协议");  // from the marks, not the long line
        EXPECT_TRUE(model.questions.empty());
        EXPECT_EQ(m.signalStrength, 3);
    }
    {
        // No title marks this time, so the model is asked. Its answer occurs in the text and is
        // taken, with the space turned into an underscore.
        ScriptedModel model("Services Agreement");
        const ScenarioMatch m =
            recognize(kNowhere / "a.txt", line61 + "\nThis Services Agreement binds each Party.", "text", model.call());
        EXPECT_EQ(model.questions.size(), 1u);
        EXPECT_EQ(m.base, "Services_Agreement");
        EXPECT_EQ(m.signalStrength, 2);
        EXPECT_TRUE(m.groundedSlot);
    }
    {
        ScriptedModel model("Lease");  // not in the text
        const ScenarioMatch m = recognize(kNowhere / "a.txt", line61 + "\nSigned by each Party.", "text", model.call());
        // The refused answer leaves the general name, and with nothing from the text behind it the
        // confidence falls to low.
        EXPECT_EQ(m.base, "合同协议");
        EXPECT_FALSE(m.groundedSlot);
        EXPECT_EQ(m.conf, Conf::low);
    }
}

TEST(Recognizer, PaperScreenshotAndDocument) {
    ScenarioClockAndLanguage zh;
    {
        // This answer does not occur in the text, so the name is built from the arXiv number
        // instead.
        ScriptedModel model("Smith_quantum-foam");
        const ScenarioMatch m =
            recognize(kNowhere / "a.pdf", "arXiv:2401.01234 Abstract lattices. References", "pdf-text", model.call());
        EXPECT_EQ(m.kind, ScenarioKind::paper);
        EXPECT_EQ(m.base, "paper_arXiv-2401.01234");
        EXPECT_FALSE(m.groundedSlot);
        EXPECT_EQ(m.conf, Conf::low);
        // Low confidence does not rule out a rename: the two are decided separately.
        EXPECT_TRUE(m.renameReady);
    }
    const auto dir = testfiles::makeTempFolder("/tmp/brindlex-recognizer-XXXXXX");
    ASSERT_TRUE(dir);
    testfiles::put(*dir / "Screen 2.png", pngScreenshot());
    {
        // These words are part of the recognised text, so the answer is accepted and also fills
        // the sentence shown to the user.
        ScriptedModel model("讨论预算");
        const ScenarioMatch m = recognize(*dir / "Screen 2.png", "会议纪要 下午三点 讨论预算", "image-ocr", model.call());
        EXPECT_EQ(m.kind, ScenarioKind::screenshot);
        EXPECT_EQ(m.conf, Conf::medium);
        EXPECT_EQ(m.base, "截图_讨论预算");
        EXPECT_EQ(m.recognized, "截到一段：讨论预算");
    }
    std::filesystem::remove_all(*dir);
    {
        const ScenarioMatch m = recognize(kNowhere / "notes.txt", "Quarterly planning notes\nWe met to discuss the budget for the next quarter.", "text");
        EXPECT_EQ(m.kind, ScenarioKind::document);
        // The first line serves as the title, so no model is needed.
        EXPECT_EQ(m.base, "Quarterly_planning_notes");
        EXPECT_EQ(m.conf, Conf::medium);
    }
    {
        ScriptedModel model("");
        // Long enough to count as a document, yet 11 characters too long for a title, so only the
        // model could supply one.
        const std::string text(45, 'x');  // no title line of 4 to 34 characters
        const RecognizerCall call = model.call();
        const ScenarioMatch m = recognize(kNowhere / "untitled.txt", text, "text", call);
        EXPECT_EQ(m.recognized, "文档（无法确定标题）");
        EXPECT_TRUE(m.renameReady);  // the name says nothing
        EXPECT_TRUE(call.probe->missed());
    }
}

TEST(Recognizer, TheProbeMarksAMissingAnswerNotAStoppedRun) {
    ScenarioClockAndLanguage zh;
    const std::string text = "arXiv:2401.01234 a paper";
    // No answer at all and an empty one must look the same to the probe.
    for (const std::optional<std::string>& answer : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ScriptedModel model(answer);
        const RecognizerCall call = model.call();
        (void)recognize(kNowhere / "a.pdf", text, "pdf-text", call);
        EXPECT_EQ(model.questions.size(), 1u);
        EXPECT_TRUE(call.probe->missed());
    }
    std::stop_source stop;
    // Stopped before the run starts, so the question must not be put at all. The probe stays
    // unmarked although no answer came, and the name is still built from the text.
    stop.request_stop();
    ScriptedModel model("x");
    const RecognizerCall call = model.call(stop.get_token());
    const ScenarioMatch m = recognize(kNowhere / "a.pdf", text, "pdf-text", call);
    EXPECT_TRUE(model.questions.empty());
    EXPECT_FALSE(call.probe->missed());
    EXPECT_EQ(m.base, "paper_arXiv-2401.01234");
}

TEST(Recognizer, LongTextsAndEveryPatternCompiles) {
    ScenarioClockAndLanguage zh;
    std::string text;
    const char* pieces[] = {"Total ", "1,", "合计 ", "发票 ", "Bill To ", "名称：", "有限公司 ", "Party ", "2024-", "05/", "a ", "\n"};
    // Whole pieces are added until the text reaches 50,000 bytes, so no Chinese character is cut
    // in two.
    for (int i = 0; text.size() < 50000; ++i) text += pieces[i % 12];
    ScriptedModel model("a");
    const auto started = std::chrono::steady_clock::now();
    // The source steers how the text is judged, so the same text is timed as native text and as
    // recognised text; the limit below covers both runs together.
    for (const char* src : {"text", "image-ocr"}) (void)recognize(kNowhere / "x.pdf", text, src, model.call());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    std::vector<std::string> failed = patternsThatDidNotCompile();
    // Does nothing when the pattern test has not run in this process.
    std::erase(failed, "(unclosed");  // the pattern test's own
    // front() is evaluated only when the expectation fails, that is, when the list has an entry to
    // show.
    EXPECT_TRUE(failed.empty()) << failed.front();
}
