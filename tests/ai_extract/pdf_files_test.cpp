// SPDX-License-Identifier: GPL-3.0-or-later
// Real PDF files drawn with QPdfWriter: text layers, scanned pages,
// encryption through qpdf, damaged files, and the same text as pdftotext.
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "ai/extract/extract.h"
#include "ai/extract/pdfread.h"
#include "platform/pdf.h"
#include "platform/text.h"
#include "support.h"

namespace brindlex {
namespace {

using namespace extract_test;

// This is 253 characters long, enough for the naming path to accept the text layer without
// recognition. Shortening it could change that, and several tests look for "loading dock" in it.
const QString kEnglish = QStringLiteral(
    "Quarterly report of the northern warehouse. Deliveries rose in October and November, "
    "while returns fell to their lowest level in three years. The new loading dock opened "
    "on schedule and the night shift now handles most incoming freight from the harbour.");

// Counts the recogniser's calls; recognises nothing.
struct CountingRecognizer {
    int calls = 0;
    TextRecognizer fn() {
        // The returned function holds a pointer to this object, so the counter must outlive the
        // hooks it is given to and must not be moved meanwhile.
        return [this](const platform::GrayImage&, std::stop_token) {
            ++calls;
            return std::string();
        };
    }
};

TEST(PdfFiles, TextLayerOf250CharactersNeedsNoRecognition) {
    TempDir dir;
    writePdf(dir / "report.pdf", {{kEnglish}}, QStringLiteral("Warehouse report"));
    CountingRecognizer ocr;
    ExtractionHooks hooks;
    hooks.recognize = ocr.fn();
    const auto r = extractText(dir / "report.pdf", false, {}, hooks);
    EXPECT_EQ(r.src, "pdf-text");
    // The recogniser is installed but must stay idle, which shows that the length of the text
    // layer decides, not the lack of a hook.
    EXPECT_EQ(ocr.calls, 0);
    // The document title comes first on a line of its own: 16 characters and the newline make 17.
    EXPECT_EQ(r.text.substr(0, 17), "Warehouse report\n");
    EXPECT_NE(r.text.find("loading dock"), std::string::npos);
}

TEST(PdfFiles, NamingReadsPagesOneTwoAndFiveOfFive) {
    TempDir dir;
    std::vector<PdfPage> pages;
    for (const char* word : {"alpha", "bravo", "charlie", "delta", "echo"})
        pages.push_back({QStringLiteral("Page marker ") + QString::fromLatin1(word)});
    writePdf(dir / "five.pdf", pages);
    CountingRecognizer ocr;
    ExtractionHooks hooks;
    hooks.recognize = ocr.fn();
    const auto r = extractText(dir / "five.pdf", false, {}, hooks);
    // Three markers of 17, 17 and 16 characters and two newlines make the 52 characters mentioned
    // below. "charlie" and "delta" are absent because pages three and four aren't read for naming.
    // The recogniser returns nothing, so the text layer stays and the source remains "pdf-text".
    EXPECT_EQ(r, (ExtractionResult{"Page marker alpha\nPage marker bravo\nPage marker echo", "pdf-text"}));
    EXPECT_EQ(ocr.calls, 3);  // 52 characters: short, so the three pages were recognised too
}

TEST(PdfFiles, ChineseTextLayer) {
    TempDir dir;
    writePdf(dir / "fapiao.pdf", {{QStringLiteral("增值税电子普通发票 开票日期 2024年12月26日 金额 1280.00 元")}});
    const auto r = extractTextForIndex(dir / "fapiao.pdf");
    EXPECT_EQ(r.src, "pdf-text");
    // The font maps some glyphs to Kangxi radicals ("⽇"); they read as ideographs.
    EXPECT_NE(r.text.find("增值税电子普通发票 开票日期 2024年12月26日 金额 1280.00 元"), std::string::npos) << r.text;
}

TEST(PdfFiles, SameTextAsPdftotext) {
    const std::string pdftotext = programPath("pdftotext");
    if (pdftotext.empty()) GTEST_SKIP() << "pdftotext is not installed";
    TempDir dir;
    writePdf(dir / "two.pdf", {{kEnglish}, {QStringLiteral("的 内容 与 数字 42")}});
    // The final "-" sends the text to standard output, and -enc fixes the encoding so that the
    // result doesn't depend on the locale.
    const std::string peer = runForOutput(pdftotext, {"-enc", "UTF-8", (dir / "two.pdf").string(), "-"});
    // Without this check, two empty results would compare as equal and the test would prove
    // nothing.
    ASSERT_FALSE(peer.empty());
    EXPECT_EQ(normalizedSpace(extractTextForIndex(dir / "two.pdf").text), normalizedSpace(peer));
}

TEST(PdfFiles, ScannedTitleOnlyPdf) {
    TempDir dir;
    writePdf(dir / "scan.pdf", {{QString(), true}}, QStringLiteral("Scanned contract"));
    ExtractionHooks hooks;
    CountingRecognizer ocr;
    hooks.recognize = ocr.fn();
    // The page has no text and the recogniser finds none, so the title is all that remains. Naming
    // reports "pdf-ocr" because recognition was tried, while the index path reports "pdf" and ends
    // the title with a newline.
    EXPECT_EQ(extractText(dir / "scan.pdf", false, {}, hooks), (ExtractionResult{"Scanned contract", "pdf-ocr"}));
    EXPECT_EQ(extractTextForIndex(dir / "scan.pdf", {}, hooks), (ExtractionResult{"Scanned contract\n", "pdf"}));
    // One page in each of the two extractions: the index path asks the recogniser as well.
    EXPECT_EQ(ocr.calls, 2);
}

// A one-page PDF of the given media box whose page draws `content`, with
// a 2 × 2 grey image as /Im0; its bytes written out with a true xref.
std::string pdfBytes(const std::string& mediaBox, const std::string& content) {
    // Four bytes, one for each pixel of a 2 × 2 image at 8 bits, which must match the /Length 4 in
    // its object.
    const std::string image = "\x80\x40\x20\x10";
    // Object numbers are the positions in this list plus one, and the references such as "4 0 R"
    // rely on that. Reordering the entries breaks the file.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
            "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length 4 >>\nstream\n" + image + "\nendstream",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended. The first one is 9, the length of the
        // header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        // PDF requires each entry to be exactly 20 bytes, line end included, which is why a space
        // stands before the newline. The first object gives "0000000009 00000 n ".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

TEST(PdfFiles, APosterPageIsRenderedWithinThePixelCap) {
    TempDir dir;
    // The page is 14400 points, or 200 inches, on each side. The cm operator stretches the
    // unit-square image over all of it.
    testfiles::put(dir / "poster.pdf", pdfBytes("0 0 14400 14400", "q 14400 0 0 14400 0 0 cm /Im0 Do Q"));
    auto opened = openPdf((dir / "poster.pdf").string());
    ASSERT_TRUE(opened);
    const auto img = opened->pages->renderPageForOCR(0, {});
    ASSERT_TRUE(img);
    // One percent is allowed for rounding the sides to whole pixels. The lower bound of 2900,
    // about 8.4 million pixels for a square page, catches an image shrunk much more than the cap
    // asks for.
    EXPECT_LE(double(img->width) * img->height, kOcrMaxRenderPixels * 1.01);
    EXPECT_GE(img->width, 2900);
}

// Pages whose drawing would not end soon: the rendering ends at the
// deadline or at the stop request, and a hostile transform neither hangs
// nor takes the program down.
TEST(PdfFiles, RenderingForRecognitionIsBounded) {
    TempDir dir;
    // Each fill covers the whole page and takes 17 bytes, so the loop writes 35,295 of them. The
    // file stays small while the drawing takes long.
    std::string fills;
    while (fills.size() < 600000) fills += "0 0 612 792 re f ";
    testfiles::put(dir / "slow.pdf", pdfBytes("0 0 612 792", fills));
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. The first file scales
    // both axes by it, the second only the vertical one.
    testfiles::put(dir / "transform.pdf", pdfBytes("0 0 612 792", "q 2147483648 0 0 2147483648 0 0 cm /Im0 Do Q"));
    testfiles::put(dir / "skew.pdf", pdfBytes("0 0 612 792", "q 1 0 0 2147483648 0 0 cm /Im0 Do Q"));
    const double scale = ocrRenderScale(612, 792);
    auto slow = platform::PdfDocument::open(dir / "slow.pdf");
    ASSERT_TRUE(slow);
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    // No image may come back once the 300 ms are over; a partly drawn page would look like a real
    // one. The 2 seconds leave room for a slow machine.
    EXPECT_FALSE(slow->renderGrayBounded(0, scale, std::chrono::milliseconds(300), {}));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    std::stop_source stopper;
    // The request comes from a second thread because the rendering call blocks this one. `stopper`
    // is declared first and the thread is joined below, so it outlives its use there.
    std::thread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stopper.request_stop();
    });
    started = Clock::now();
    auto opened = openPdf((dir / "slow.pdf").string());
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->pages->renderPageForOCR(0, stopper.get_token()));
    asker.join();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    for (const char* name : {"transform.pdf", "skew.pdf"}) {
        SCOPED_TRACE(name);
        auto doc = platform::PdfDocument::open(dir / name);
        ASSERT_TRUE(doc);
        started = Clock::now();
        const auto img = doc->renderGrayBounded(0, scale, std::chrono::seconds(5), {});
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(6));
        // Either outcome is accepted for these transforms. If an image does come back, its buffer
        // must fit its stated dimensions.
        if (img) {
            EXPECT_EQ(img->pixels.size(), static_cast<std::size_t>(img->bytesPerLine) * img->height);
        }
    }
    // A page that renders comes back whole through the child.
    auto plain = platform::PdfDocument::open(dir / "transform.pdf");
    const auto direct = plain->renderGray(0, 1.0);
    const auto bounded = plain->renderGrayBounded(0, 1.0, std::chrono::seconds(10), {});
    ASSERT_TRUE(direct && bounded);
    // The unbounded rendering serves as the reference, so a truncated or altered transfer would
    // show up as a difference in the pixels.
    EXPECT_EQ(bounded->pixels, direct->pixels);
    EXPECT_EQ(bounded->width, direct->width);
    EXPECT_EQ(bounded->dpi, direct->dpi);
}

TEST(PdfFiles, RenderedPagesAreGreyAtTheRecognitionScale) {
    TempDir dir;
    writePdf(dir / "page.pdf", {{QStringLiteral("x")}});
    auto doc = platform::PdfDocument::open(dir / "page.pdf");
    ASSERT_TRUE(doc);
    const auto size = doc->pageSize(0);
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->first, 612, 1);
    EXPECT_NEAR(size->second, 792, 1);
    const auto img = doc->renderGray(0, ocrRenderScale(size->first, size->second));
    ASSERT_TRUE(img);
    // 792 points are 11 inches, so 2200 pixels means 200 per inch.
    EXPECT_NEAR(img->height, 2200, 2);
    // Rows may be padded, so a pixel's position must be worked out from bytesPerLine and not from
    // the width.
    EXPECT_GE(img->bytesPerLine, img->width);
    EXPECT_EQ(img->pixels.size(), static_cast<std::size_t>(img->bytesPerLine) * img->height);
    EXPECT_EQ(img->pixels[0], 255);  // white paper
    // Pages count from 0, so page 1 of this one-page file doesn't exist. A missing page gives no
    // image and an empty text.
    EXPECT_FALSE(doc->renderGray(1, 1.0));
    EXPECT_EQ(doc->pageText(7), "");
}

TEST(PdfFiles, EncryptedWithEmptyAndRealUserPassword) {
    const std::string qpdf = programPath("qpdf");
    if (qpdf.empty()) GTEST_SKIP() << "qpdf is not installed";
    TempDir dir;
    writePdf(dir / "plain.pdf", {{kEnglish}});
    int rc = -1;
    // qpdf takes the user password first, then the owner password and the key length. With an
    // empty user password the file is encrypted but opens without asking.
    runForOutput(qpdf, {"--encrypt", "", "owner-secret", "256", "--", (dir / "plain.pdf").string(),
                        (dir / "open.pdf").string()}, &rc);
    ASSERT_EQ(rc, 0);
    runForOutput(qpdf, {"--encrypt", "user-secret", "owner-secret", "256", "--", (dir / "plain.pdf").string(),
                        (dir / "locked.pdf").string()}, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(extractText(dir / "open.pdf", false).src, "pdf-text");
    EXPECT_NE(extractText(dir / "open.pdf", false).text.find("loading dock"), std::string::npos);
    CountingRecognizer ocr;
    ExtractionHooks hooks;
    hooks.recognize = ocr.fn();
    // A file that needs a password gives the bare "pdf" result on both paths, and no page reaches
    // the recogniser.
    EXPECT_EQ(extractText(dir / "locked.pdf", false, {}, hooks), (ExtractionResult{"", "pdf"}));
    EXPECT_EQ(extractTextForIndex(dir / "locked.pdf", {}, hooks), (ExtractionResult{"", "pdf"}));
    EXPECT_EQ(ocr.calls, 0);
    // Starting from `none` makes sure that the value checked below was set by open.
    platform::PdfOpenError error = platform::PdfOpenError::none;
    EXPECT_FALSE(platform::PdfDocument::open(dir / "locked.pdf", &error));
    EXPECT_EQ(error, platform::PdfOpenError::locked);
}

TEST(PdfFiles, DamagedFilesGiveThePlaceholder) {
    TempDir dir;
    writePdf(dir / "good.pdf", {{kEnglish}, {kEnglish}});
    const std::string good = testfiles::slurp(dir / "good.pdf");
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    // Changes every 97th byte from offset 200 on, which leaves the header intact. XOR with a
    // nonzero value alters each byte it touches, and the damage is the same on every run.
    for (std::size_t i = 200; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    const Case cases[] = {
        {"empty.pdf", ""},
        {"garbage.pdf", "this is not a PDF at all"},
        {"header-only.pdf", "%PDF-1.7\n"},
        {"half.pdf", good.substr(0, good.size() / 2)},
        {"tail-cut.pdf", good.substr(0, good.size() - 40)},
        {"flipped.pdf", flipped},
    };
    const auto started = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::put(dir / c.name, c.bytes);
        ExtractionHooks hooks;
        hooks.recognize = [](const platform::GrayImage&, std::stop_token) { return std::string(); };
        const auto r = extractText(dir / c.name, false, {}, hooks);
        // How much can be recovered from a damaged file depends on the PDF library, so the loop
        // fixes only the permitted labels and valid UTF-8.
        EXPECT_TRUE(r.src == "pdf" || r.src == "pdf-text" || r.src == "pdf-ocr");
        EXPECT_TRUE(platform::isValidUtf8(r.text));
        const auto i = extractTextForIndex(dir / c.name, {}, hooks);
        EXPECT_TRUE(platform::isValidUtf8(i.text));
    }
    // For input with no PDF structure at all the outcome is certain, so here the exact label is
    // checked.
    EXPECT_EQ(extractText(dir / "garbage.pdf", false).src, "pdf");
    EXPECT_EQ(extractText(dir / "empty.pdf", false).src, "pdf");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace brindlex

TEST(PdfFiles, RadicalsReadAsTheirIdeographs) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"⽇期", "日期"},              // a Kangxi radical
        {"⺠主 ⻑城 ⻤", "民主 長城 鬼"},  // the CJK Radicals Supplement
        {"日期 2024 abc", "日期 2024 abc"},
        {"㇀", "㇀"},  // a stroke stays a stroke
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::withIdeographsForRadicals(c.in), c.out) << c.in;
}
