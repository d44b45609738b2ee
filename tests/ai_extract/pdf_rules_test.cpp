// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF reading rules over a fake page source and a fake recogniser, with
// exact character counts.
#include <cmath>

#include <gtest/gtest.h>

#include "ai/extract/extract.h"
#include "ai/extract/pdfread.h"
#include "platform/text.h"
#include "support.h"

namespace brindlex {
namespace {

std::string letters(std::size_t n, char c = 'a') { return std::string(n, c); }

// Pages with fixed text layers and recognised texts; records what was asked.
class FakePages final : public PdfPageSource {
public:
    std::vector<std::string> text;
    std::vector<std::string> ocr;
    std::vector<int> textAsked;
    std::vector<int> rendered;
    int pageCount() const override { return static_cast<int>(text.size()); }
    std::string pageText(int i) override {
        textAsked.push_back(i);
        return text.at(static_cast<std::size_t>(i));
    }
    // The stop token is ignored here, so when a stop request leaves `rendered` empty, it is the
    // reader that checked the token and not this fake.
    std::optional<platform::GrayImage> renderPageForOCR(int i, std::stop_token) override {
        rendered.push_back(i);
        platform::GrayImage img;
        img.width = img.height = img.bytesPerLine = 1;
        img.dpi = i;  // tells the recogniser which page it got
        img.pixels = {255};
        return img;
    }
    // The returned function keeps a pointer to this object, so it has to be taken from the final
    // variable in the test and must not outlive it. A page index outside `ocr` makes `at` throw.
    TextRecognizer recognizer() {
        return [this](const platform::GrayImage& img, std::stop_token) { return ocr.at(static_cast<std::size_t>(img.dpi)); };
    }
};

FakePages pages(std::vector<std::string> text, std::vector<std::string> ocr = {}) {
    FakePages p;
    // Pads the recognised texts with empty strings, one for each page, so that a test may leave
    // them out without `at` throwing. This has to come before `text` is moved away, because its
    // size is read here.
    ocr.resize(text.size());
    p.text = std::move(text);
    p.ocr = std::move(ocr);
    return p;
}

TEST(PdfNamingPages, FirstTwoAndLastOfLongDocuments) {
    EXPECT_EQ(namingPages(0), std::vector<int>{});
    EXPECT_EQ(namingPages(3), (std::vector<int>{0, 1, 2}));
    // With three pages all are read; with five, pages 2 and 3 are left out and index 4 is the last
    // one.
    EXPECT_EQ(namingPages(5), (std::vector<int>{0, 1, 4}));
    auto p = pages({"one", "two", "three", "four", "five"});
    readPDFForNaming(p, "", p.recognizer(), {});
    EXPECT_EQ(p.textAsked, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(p.rendered, (std::vector<int>{0, 1, 4}));  // a short text layer: recognition runs too
}

// Each row is a document of one page. The pairs of rows sit on both sides of a limit: 200
// characters of text need no recognition, 191 recognised characters beat 150 of text while 190 do
// not, and 20 characters are kept where 19 give an empty result with the source "pdf".
TEST(PdfNaming, DecidesBetweenTextLayerAndRecognition) {
    struct Case {
        const char* name;
        std::size_t textChars;
        std::size_t ocrChars;
        const char* src;
        bool recognised;  // whether recognition ran
        char winner;      // 't' text layer, 'o' recognised text, '-' nothing
    };
    const Case cases[] = {
        {"250 text: accepted at once", 250, 900, "pdf-text", false, 't'},
        {"200 text: accepted at once", 200, 900, "pdf-text", false, 't'},
        {"150 text, 191 recognised", 150, 191, "pdf-ocr", true, 'o'},
        {"150 text, 190 recognised", 150, 190, "pdf-text", true, 't'},
        {"20 text, nothing recognised", 20, 0, "pdf-text", true, 't'},
        {"19 text, nothing recognised", 19, 0, "pdf", true, '-'},
        {"nothing at all", 0, 0, "pdf", true, '-'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = pages({letters(c.textChars, 't')}, {letters(c.ocrChars, 'o')});
        const auto r = readPDFForNaming(p, "", p.recognizer(), {});
        EXPECT_EQ(r.src, c.src);
        // A page has to be rendered before the recogniser can see it, so a non-empty `rendered`
        // stands for recognition having run.
        EXPECT_EQ(!p.rendered.empty(), c.recognised);
        const std::string expected =
            c.winner == 't' ? letters(c.textChars, 't') : c.winner == 'o' ? letters(c.ocrChars, 'o') : "";
        EXPECT_EQ(r.text, expected);
    }
}

TEST(PdfNaming, GarbledTextLayerLosesToAnyRecognisedText) {
    // 300 characters are well over the 200 that are otherwise accepted at once, so only what the
    // layer consists of can send the reader to recognition. Seven recognised characters are then
    // enough to win.
    auto p = pages({std::string(300, '#')}, {"Invoice"});
    EXPECT_EQ(readPDFForNaming(p, "", p.recognizer(), {}), (ExtractionResult{"Invoice", "pdf-ocr"}));
}

TEST(PdfNaming, CountsCharactersNotBytes) {
    // 150 Chinese characters are 450 bytes but stay under the 200-character rule.
    std::string chinese;
    for (int i = 0; i < 150; ++i) chinese += "票";
    // Counted as bytes, 450 would pass the 200 limit and give "pdf-text". Counted as characters,
    // 150 do not, and the 191 recognised ones win.
    auto p = pages({chinese}, {letters(191)});
    EXPECT_EQ(readPDFForNaming(p, "", p.recognizer(), {}).src, "pdf-ocr");
}

TEST(PdfNaming, StopsReadingAt600Characters) {
    auto p = pages({letters(599), letters(1), "third"});
    auto r = readPDFForNaming(p, "", p.recognizer(), {});
    // 599 + "\n" reach 600: the second page is not read.
    EXPECT_EQ(p.textAsked, (std::vector<int>{0}));
    EXPECT_EQ(r.src, "pdf-text");
}

TEST(PdfNaming, TitleOnlyScan) {
    // Neither the text layer nor recognition yields anything, so only the metadata is left. Naming
    // trims its line feed and reports "pdf-ocr"; the index keeps the line feed and reports "pdf".
    auto p = pages({"", ""});
    EXPECT_EQ(readPDFForNaming(p, "Scan title\n", p.recognizer(), {}), (ExtractionResult{"Scan title", "pdf-ocr"}));
    auto q = pages({"", ""});
    EXPECT_EQ(readPDFForIndex(q, "Scan title\n", q.recognizer(), {}), (ExtractionResult{"Scan title\n", "pdf"}));
}

TEST(PdfNaming, MetadataComesFirstAndTheResultIsCut) {
    auto p = pages({letters(2000), letters(1000)});
    const auto r = readPDFForNaming(p, "T\n", p.recognizer(), {});
    // The metadata counts towards the limit: "T\n" takes 2 characters and the page gets the other
    // 1798, which makes 1800. The first page alone is past the 600 at which reading stops, so the
    // second is not asked for.
    EXPECT_EQ(r, (ExtractionResult{"T\n" + letters(1798), "pdf-text"}));
    EXPECT_EQ(p.textAsked, (std::vector<int>{0}));
}

TEST(PdfIndex, StopsAt50000Characters) {
    std::vector<std::string> text(400, letters(499));  // 500 characters a page with the line feed
    auto p = pages(text);
    const auto r = readPDFForIndex(p, "", p.recognizer(), {});
    EXPECT_EQ(r.src, "pdf-text");
    EXPECT_EQ(platform::graphemeCount(r.text), kIndexTextLimit);
    // 100 pages of 500 characters make exactly 50000, so the other 300 pages must stay unread.
    EXPECT_EQ(p.textAsked.size(), 100u);
    EXPECT_TRUE(p.rendered.empty());
}

TEST(PdfIndex, FallsBackToRecognisedPages) {
    // The text layer holds only "short", so the pages are recognised and replace it. The middle
    // page is recognised as empty and adds no blank line between the other two.
    auto p = pages({"", "short", ""}, {"page one", "", "page three"});
    EXPECT_EQ(readPDFForIndex(p, "M\n", p.recognizer(), {}), (ExtractionResult{"M\npage one\npage three\n", "pdf-ocr"}));
    // The same text layer with nothing recognised: the short text is better than none and is kept,
    // again without lines for the empty pages.
    auto q = pages({"", "short", ""});
    EXPECT_EQ(readPDFForIndex(q, "", q.recognizer(), {}), (ExtractionResult{"short\n", "pdf-text"}));
}

TEST(PdfRules, RenderScaleAndMetadata) {
    // The longer side is brought to 2200 pixels: 2200 / 792 is about 2.78.
    EXPECT_DOUBLE_EQ(ocrRenderScale(612, 792), 2200.0 / 792);
    // 2200 / 100 would be 22, so the scale is capped at 3.
    EXPECT_DOUBLE_EQ(ocrRenderScale(100, 50), 3.0);
    // Past 3000 × 3000 pixels the scale drops below 1.
    EXPECT_DOUBLE_EQ(ocrRenderScale(3000, 2000), 1.0);
    // 5000 × 3000 is 15 million pixels against the 9 million allowed. The root spreads the
    // reduction over both sides: about 0.77 for each.
    EXPECT_DOUBLE_EQ(ocrRenderScale(5000, 3000), std::sqrt(9e6 / 15e6));
    EXPECT_DOUBLE_EQ(ocrRenderScale(14400, 14400), 3000.0 / 14400);
    // The three bytes are U+3000, the ideographic space, which is trimmed like the ASCII ones. The
    // empty middle field adds no line.
    EXPECT_EQ(pdfMetadataText("  Title \n", "", "\xE3\x80\x80k1, k2"), "Title\nk1, k2\n");
}

TEST(PdfRules, AStopRequestEndsTheReading) {
    auto p = pages({"", "", ""}, {"a", "b", "c"});
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the call, and the pages do have recognised texts, so the source
    // "pdf" shows that none of them was used.
    EXPECT_EQ(readPDFForNaming(p, "", p.recognizer(), stop.get_token()).src, "pdf");
    EXPECT_TRUE(p.rendered.empty());
}

TEST(LooksLikeText, Table) {
    struct Case {
        const char* text;
        bool expected;
    };
    // Half good characters are enough ("a!"), a third is not ("a!!"). Carriage returns do not
    // count as good: "\r\r\ra" has one in four. In the last row the letter and its two marks are
    // three good ones out of five; without the marks it would fail.
    const Case cases[] = {
        {"", false},
        {"a!", true},
        {"a!!", false},
        {"发票 2024 年 12 月 共 3 张", true},
        {"\r\r\ra", false},
        {"e\xCC\x81\xCC\x81!!", true},  // marks count as good
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikeText(c.text), c.expected) << c.text;
}

// A smaller number means text read more directly: 0 for text taken from the file, 1 for recognised
// text, 2 for a PDF that gave neither, 3 for files whose content was not read.
TEST(TextSourceClass, Table) {
    EXPECT_EQ(textSourceClass("pdf-text"), 0);
    EXPECT_EQ(textSourceClass("text"), 0);
    EXPECT_EQ(textSourceClass("office"), 0);
    EXPECT_EQ(textSourceClass("pdf-ocr"), 1);
    EXPECT_EQ(textSourceClass("image-ocr"), 1);
    EXPECT_EQ(textSourceClass("pdf"), 2);
    EXPECT_EQ(textSourceClass("online"), 3);
    EXPECT_EQ(textSourceClass("skip"), 3);
}

}  // namespace
}  // namespace brindlex
