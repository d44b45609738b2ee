// SPDX-License-Identifier: GPL-3.0-or-later
// The proposal's outcomes over scripted analyses and answers, and the
// clean-up of a model's name.
#include <gtest/gtest.h>

#include "ai/naming/proposal.h"
#include "brindlex/loc.h"

using namespace brindlex;

namespace {

// Runs proposeName over hand-made analyses and scripted answers and checks the name, confidence,
// reason and change flag it returns. A recognised document is named from its own base and date
// without the model. Plain text goes to the model, whose name is cleaned and then dated by its
// answer or, failing that, by the file. Where no name can be made, the old one stays and the
// reason says why. Asking supplies the model, the template and the file date, and the last tests
// call the clean-up directly.
const std::string kLongText = "这是一份关于季度经营情况的详细报告，内容涵盖收入、成本与下一季度的计划安排。";

// The match keeps its default, which is what sends the analysis to the model. The source matters
// as well: "online" ends the proposal early and "metadata" lowers the confidence.
ScenarioAnalysis textAnalysis(std::string text, std::string src = "text") {
    ScenarioAnalysis a;
    a.text = std::move(text);
    a.src = std::move(src);
    return a;
}

// A name comes out only when ready is true and the base is not blank; K3 and its blank variant in
// the table fail one condition each.
ScenarioAnalysis recognised(bool ready, std::string base, std::string recognisedText = "这看起来是发票") {
    ScenarioAnalysis a = textAnalysis(kLongText);
    a.match.kind = ScenarioKind::invoice;
    a.match.conf = ScenarioMatch::Conf::medium;
    a.match.renameReady = ready;
    a.match.base = std::move(base);
    a.match.datePrefix = "2024-05-01";
    a.match.recognized = std::move(recognisedText);
    return a;
}

struct Asking {
    std::optional<Named> answer;
    // Stays empty unless the model is called, which is how a test shows that it was not.
    std::optional<NamingQuestion> asked;
    NamingTemplate tmpl;

    Proposal operator()(const std::string& path, const ScenarioAnalysis& a) {
        ProposalServices s;
        s.nameFromContent = [this](const NamingQuestion& question, std::stop_token) {
            asked = question;
            return answer;
        };
        // Template and answer are read during the call, so a test can change them and run the same
        // object again.
        s.namingTemplate = [this] { return tmpl; };
        // A fixed date, so the expected prefix 2023-07-08 does not depend on the disk.
        s.fileDate = [](const std::filesystem::path&) { return std::string("2023-07-08"); };
        return proposeName(path, "qwen2.5:7b", false, a, s);
    }
};

Named named(std::string name, std::string confidence = "high", std::string date = "", std::string reason = "") {
    Named n;
    n.name = std::move(name);
    n.confidence = std::move(confidence);
    n.date = std::move(date);
    // An empty reason leaves the field unset, so proposeName's own wording applies. An empty date
    // is set as an empty string, which also leads to the file's date.
    if (!reason.empty()) n.reason = std::move(reason);
    return n;
}

}  // namespace

TEST(Proposal, TheTenOutcomes) {
    // The reasons are translated texts, so the language is fixed before they are compared.
    Loc::shared().installForRendering("zh-Hans");
    struct Row {
        const char* what;
        std::string path;
        ScenarioAnalysis analysis;
        std::optional<Named> answer;
        const char* newName;
        const char* confidence;
        const char* reason;
        bool changed;
    };
    // O rows stop before any naming, K rows are recognised documents and M rows end at the model's
    // answer. Three characters of text are too few and four go on. Two replacement characters
    // among 52 already count as garbled. K2 and M3 compose exactly the old name, so nothing
    // changes.
    const Row rows[] = {
        {"O1", "/d/cloud.pdf", textAnalysis(kLongText, "online"), {}, "cloud.pdf", "\u2014",
         "☁︎ 在线文件 · 未下载正文（需要时右键「下载并读内容起名」）", false},
        {"O2 three characters", "/d/a.txt", textAnalysis("abc"), named("x"), "a.txt", "\u2014", "内容为空/无法读取，保留原名", false},
        {"O3", "/d/a.txt", textAnalysis(std::string(50, 'a') + "\xEF\xBF\xBD\xEF\xBF\xBD"), {}, "a.txt", "\u2014",
         "抽取疑似乱码，保留原名（不让模型瞎编）", false},
        {"K1", "/d/scan.pdf", recognised(true, "某某公司_发票_¥1200"), {}, "2024-05-01_某某公司_发票_¥1200.pdf", "medium",
         "这看起来是发票", true},
        {"K2", "/d/2024-05-01_某某公司_发票.pdf", recognised(true, "某某公司_发票", ""), {}, "2024-05-01_某某公司_发票.pdf",
         "medium", "已是合适的名字", false},
        {"K3", "/d/scan.pdf", recognised(false, "x"), {}, "scan.pdf", "medium", "这看起来是发票（读不准，已保留原名）", false},
        {"K3 blank base", "/d/scan.pdf", recognised(true, "  ", ""), {}, "scan.pdf", "medium", "读不准，已保留原名", false},
        {"M1", "/d/a.txt", textAnalysis(kLongText), {}, "a.txt", "\u2014", "没读出可命名的内容，保留原名", false},
        {"M2 dots", "/d/a.txt", textAnalysis(kLongText), named(". . ."), "a.txt", "\u2014", "模型判断无法命名，保留原名", false},
        {"M2 own reason", "/d/a.txt", textAnalysis(kLongText), named("_._", "high", "", "读不懂"), "a.txt", "\u2014", "读不懂",
         false},
        {"M3", "/d/2023-07-08_季度报告.txt", textAnalysis(kLongText), named("季度报告"), "2023-07-08_季度报告.txt", "high",
         "已是合适的名字", false},
        {"M4", "/d/a.txt", textAnalysis(kLongText), named("季度报告", "medium", "2024-02-29", "一句话"),
         "2024-02-29_季度报告.txt", "medium", "一句话", true},
        {"O2 four characters go on", "/d/a.txt", textAnalysis("abcd"), named("x y"), "2023-07-08_x_y.txt", "low", "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new object for each row, so no answer or template carries over.
        Asking run;
        run.answer = r.answer;
        const Proposal p = run(r.path, r.analysis);
        EXPECT_EQ(p.newName.toStdString(), r.newName);
        EXPECT_EQ(p.confidence.toStdString(), r.confidence);
        EXPECT_EQ(p.reason.toStdString(), r.reason);
        EXPECT_EQ(p.changed, r.changed);
        EXPECT_EQ(p.oldName.toStdString(), std::filesystem::path(r.path).filename().string());
    }
}

TEST(Proposal, TheModelIsAskedOnlyForUnknownKindsWithTheFileDate) {
    Asking run;
    run.answer = named("x");
    run("/d/scan.pdf", recognised(true, "b"));
    EXPECT_FALSE(run.asked);
    // The extension comes from the path and the source from the analysis, so "md" and "pdf-text"
    // can stand side by side.
    run("/d/notes.md", textAnalysis(kLongText, "pdf-text"));
    ASSERT_TRUE(run.asked);
    EXPECT_EQ(run.asked->fileName, "notes.md");
    EXPECT_EQ(run.asked->ext, "md");
    EXPECT_EQ(run.asked->fileDate, "2023-07-08");
    EXPECT_EQ(run.asked->source, "pdf-text");
    EXPECT_EQ(run.asked->excerpt, kLongText);
}

TEST(Proposal, ConfidenceAndDateRules) {
    struct Row {
        const char* what;
        ScenarioAnalysis analysis;
        Named answer;
        const char* newName;
        const char* confidence;
    };
    const std::string text25(25, 'a');
    // High confidence needs the exact lower-case word and enough text from outside the metadata:
    // 25 characters are too few, the 38 of kLongText suffice. A model's date is trimmed and must
    // be a real day written with hyphens. Otherwise the file's date is used, and the confidence is
    // left as it was.
    const Row rows[] = {
        {"capital letter", textAnalysis(kLongText), named("a", "High"), "2023-07-08_a.txt", "low"},
        {"short text", textAnalysis(text25), named("a", "high"), "2023-07-08_a.txt", "low"},
        {"metadata", textAnalysis(kLongText, "metadata"), named("a", "high"), "2023-07-08_a.txt", "low"},
        {"slashes", textAnalysis(kLongText), named("a", "high", "2024/05/01"), "2023-07-08_a.txt", "high"},
        {"spaces around", textAnalysis(kLongText), named("a", "high", " 2024-05-01\t"), "2024-05-01_a.txt", "high"},
        // The shape is not enough: the day must exist.
        {"no such day", textAnalysis(kLongText), named("a", "high", "9999-99-99"), "2023-07-08_a.txt", "high"},
        {"30 February", textAnalysis(kLongText), named("a", "high", "2024-02-30"), "2023-07-08_a.txt", "high"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Asking run;
        run.answer = r.answer;
        const Proposal p = run("/d/a.txt", r.analysis);
        EXPECT_EQ(p.newName.toStdString(), r.newName);
        EXPECT_EQ(p.confidence.toStdString(), r.confidence);
    }
}

TEST(Proposal, TheTemplateDecidesWhereTheRecognisedDateStands) {
    Asking run;
    // The day 2024-05-01 loses its hyphens and moves behind the body, giving 发票-20240501.
    run.tmpl = {DatePosition::suffix, NamingTemplate::DateStyle::ymdCompact, NamingTemplate::Separator::hyphen};
    EXPECT_EQ(run("/d/scan.pdf", recognised(true, "发票")).newName.toStdString(), "发票-20240501.pdf");
    // Without a date the separator goes as well, so no hyphen is left at the end.
    run.tmpl.datePosition = DatePosition::none;
    EXPECT_EQ(run("/d/scan.pdf", recognised(true, "发票")).newName.toStdString(), "发票.pdf");
}

TEST(NameCleanUp, ModelTextNeverMakesAnUnsafeName) {
    struct Row {
        std::string in;
        std::string out;
    };
    const std::string hundred(100, 'n');
    // A run of slashes, colons, spaces and controls becomes one underscore, and dots, spaces and
    // underscores at either end are cut: ". a . b ." gives "a_._b". Some literals are split before
    // a letter b because a hex escape would take it as another digit.
    const Row rows[] = {
        {"  Q3 report  ", "Q3_report"},
        {"a/b:c \\ d", "a_b_c_d"},
        {"a //  :: b", "a_b"},
        {"...name...", "name"},
        {". . .", ""},
        {"_._", ""},
        {". .x", "x"},
        {"/ / /", ""},
        {"v1.2_报告", "v1.2_报告"},
        {". a . b .", "a_._b"},
        {hundred, std::string(80, 'n')},
        // Controls, line and bidi controls are spaces.
        {std::string("a\0b", 3), "a_b"},
        {"a\x01\x1F\x7F" "b", "a_b"},
        {"a\xC2\x85" "b", "a_b"},  // U+0085
        {"evil\u202Etxt.exe", "evil_txt.exe"},
        {"a\u2066b\u2069c", "a_b_c"},
        {"line\u2028break\u2029", "line_break"},
        {"\u202E", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(cleanModelName(r.in), r.out) << r.in;
}

TEST(NameCleanUp, AJsonNulInANameIsASpace) {
    // The raw string leaves the escapes to the JSON decoder, so the name really holds a NUL and
    // U+202E. It has to travel as a std::string with its length; a C string would end after the a.
    const auto n = decodeNamed(R"({"name":"a\u0000b\u202e.txt"})");
    ASSERT_TRUE(n && n->name);
    EXPECT_EQ(cleanModelName(*n->name), "a_b_.txt");
}
