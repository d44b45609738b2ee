// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/extract/pdfread.h"

#include <algorithm>
#include <cmath>

#include "ai/extract/office/sourcefile.h"
#include "platform/pdf.h"
#include "platform/text.h"

namespace brindlex {

namespace {

// In characters, tested after each page is added: the page that passes it is kept whole, and later
// pages are not read.
constexpr std::size_t kNamingBudget = 600;
// A text layer this long that also looks like text spares the naming reader all rendering and
// recognition.
constexpr std::size_t kTextAcceptedAtOnce = 200;
// The lower bar. Naming applies it after recognition has failed to win, the index before it starts
// recognition.
constexpr std::size_t kTextAcceptable = 20;
// How far recognised text must exceed a usable text layer: against 100 characters, 140 are not
// enough and 141 win.
constexpr std::size_t kOcrMargin = 40;

// Puts a real document behind the page source interface. It owns the document, which therefore
// lives as long as the pages do.
class PopplerPages final : public PdfPageSource {
public:
    explicit PopplerPages(std::unique_ptr<platform::PdfDocument> doc) : doc_(std::move(doc)) {}
    int pageCount() const override { return doc_->pageCount(); }
    std::string pageText(int index) override { return platform::sanitizedUtf8(doc_->pageText(index)); }
    std::optional<platform::GrayImage> renderPageForOCR(int index, std::stop_token stop) override {
        const auto size = doc_->pageSize(index);
        // A page without a positive size has no usable scale, so it counts as one that does not
        // render.
        if (!size || size->first <= 0 || size->second <= 0) return std::nullopt;
        return doc_->renderGrayBounded(index, ocrRenderScale(size->first, size->second), kPageRenderDeadline, stop);
    }

private:
    std::unique_ptr<platform::PdfDocument> doc_;
};

// Text gathered page by page with its character count. Every piece ends in
// "\n", after which a character always ends, so counts add up.
struct Gathered {
    std::string text;
    std::size_t count = 0;
    // The piece must not be empty, because its last character is read; the callers skip empty
    // pages first.
    void add(std::string_view piece) {
        text.append(piece);
        text.push_back('\n');
        // A trailing CR and the LF make one character.
        count += platform::graphemeCount(piece) + (piece.back() == '\r' ? 0 : 1);
    }
};

std::string trimmedCopy(std::string_view s) { return std::string(trimmedText(s)); }

// A requested stop, a page that does not render and a page without recognisable text all give "",
// and the callers skip all three alike. The stop is tested first because rendering is costly.
std::string recognizedPage(PdfPageSource& pages, int index, const TextRecognizer& recognize, std::stop_token stop) {
    if (stop.stop_requested()) return {};
    const auto image = pages.renderPageForOCR(index, stop);
    if (!image) return {};
    return trimmedCopy(recognize(*image, stop));
}

// Callers pass the metadata and the text already joined, so the metadata uses up part of the
// limit.
ExtractionResult cut(std::string text, std::size_t limit, const char* src) {
    return {platform::firstGraphemes(text, limit), src};
}

}  // namespace

// A title " Invoice ", no subject and the keywords "tax" give "Invoice\ntax\n". The closing line
// break lets callers append page text directly.
std::string pdfMetadataText(std::string_view title, std::string_view subject, std::string_view keywords) {
    std::string m;
    for (std::string_view v : {title, subject, keywords}) {
        const std::string_view t = trimmedText(v);
        if (t.empty()) continue;
        m.append(t);
        m.push_back('\n');
    }
    return m;
}

double ocrRenderScale(double width, double height) {
    const double longer = std::max(width, height);
    if (longer <= 0) return 1.0;
    // An A4 page of 595 × 842 points gets 2200 / 842, about 2.61.
    const double scale = std::clamp(2200.0 / longer, 1.0, 3.0);
    // A poster-sized page would give hundreds of megabytes at 72 dpi.
    const double pixels = width * height * scale * scale;
    if (pixels <= kOcrMaxRenderPixels) return scale;
    // The scale may fall below 1 here. A page of 4000 × 3000 points first gets 1.0, which makes 12
    // million pixels; the square root of 9 / 12 brings it to about 0.87, and so to 9 million.
    return std::sqrt(kOcrMaxRenderPixels / (width * height));
}

std::vector<int> namingPages(int n) {
    if (n <= 0) return {};
    if (n <= 3) {
        std::vector<int> all(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = i;
        return all;
    }
    // From four pages on the last index is at least 3, so no page is listed twice.
    return {0, 1, n - 1};
}

// Tries the sources in falling order of trust: a long text layer, recognised text, a short text
// layer, then the metadata with whatever was recognised. A stop ends the gathering but not the
// choice, so the pages read so far still give a result.
ExtractionResult readPDFForNaming(PdfPageSource& pages, std::string_view metadata, const TextRecognizer& recognize,
                                  std::stop_token stop) {
    const std::vector<int> listed = namingPages(pages.pageCount());
    const std::string m(metadata);

    Gathered t;
    for (int index : listed) {
        if (stop.stop_requested()) break;
        const std::string page = trimmedCopy(pages.pageText(index));
        if (!page.empty()) t.add(page);
        if (t.count >= kNamingBudget) break;
    }
    const std::string text = trimmedCopy(t.text);
    const std::size_t textCount = platform::graphemeCount(text);
    const bool textLike = looksLikeText(text);
    // The tests see the page text alone; a long title cannot make a thin layer pass.
    if (textCount >= kTextAcceptedAtOnce && textLike) return cut(m + text, kNamingTextLimit, "pdf-text");

    Gathered o;
    for (int index : listed) {
        if (stop.stop_requested()) break;
        const std::string page = recognizedPage(pages, index, recognize, stop);
        if (!page.empty()) o.add(page);
        if (o.count >= kNamingBudget) break;
    }
    const std::string ocr = trimmedCopy(o.text);
    // When the layer does not look like text, any recognised text beats it, however short.
    if (!ocr.empty() && (platform::graphemeCount(ocr) > textCount + kOcrMargin || !textLike))
        return cut(m + ocr, kNamingTextLimit, "pdf-ocr");
    if (textCount >= kTextAcceptable && textLike) return cut(m + text, kNamingTextLimit, "pdf-text");
    // Neither source was good enough alone. The rejected text layer is left out, and "pdf" marks a
    // document that gave nothing at all.
    const std::string c = trimmedCopy(m + ocr);
    if (c.empty()) return {"", "pdf"};
    return cut(c, kNamingTextLimit, "pdf-ocr");
}

// Goes through every page instead of a selection, and recognises only when the whole text layer is
// too short or does not look like text.
ExtractionResult readPDFForIndex(PdfPageSource& pages, std::string_view metadata, const TextRecognizer& recognize,
                                 std::stop_token stop) {
    const int n = pages.pageCount();
    const std::string m(metadata);

    Gathered p;
    for (int index = 0; index < n; ++index) {
        if (stop.stop_requested()) break;
        const std::string page = pages.pageText(index);
        if (page.empty()) continue;
        p.add(page);
        // Further pages would be cut off anyway, so reading stops. A layer that reaches the limit
        // is accepted without the looksLikeText test.
        if (p.count >= kIndexTextLimit) return cut(m + p.text, kIndexTextLimit, "pdf-text");
    }
    if (platform::graphemeCount(p.text) >= kTextAcceptable && looksLikeText(p.text))
        return cut(m + p.text, kIndexTextLimit, "pdf-text");

    Gathered o;
    for (int index = 0; index < n; ++index) {
        if (stop.stop_requested()) break;
        const std::string page = recognizedPage(pages, index, recognize, stop);
        if (!page.empty()) o.add(page);
        if (o.count >= kIndexTextLimit) break;
    }
    // No comparison of lengths is needed, since the layer has already failed its test. It still
    // serves as the fallback when recognition gives nothing.
    if (!o.text.empty()) return cut(m + o.text, kIndexTextLimit, "pdf-ocr");
    if (!p.text.empty()) return cut(m + p.text, kIndexTextLimit, "pdf-text");
    return cut(m, kIndexTextLimit, "pdf");
}

std::optional<OpenedPdf> openPdf(const std::string& path) {
    auto doc = platform::PdfDocument::open(path);
    if (!doc) return std::nullopt;
    OpenedPdf out;
    out.metadata = pdfMetadataText(platform::sanitizedUtf8(doc->info("Title")),
                                   platform::sanitizedUtf8(doc->info("Subject")),
                                   platform::sanitizedUtf8(doc->info("Keywords")));
    // The metadata has to be read before this move, which leaves doc empty.
    out.pages = std::make_unique<PopplerPages>(std::move(doc));
    return out;
}

}  // namespace brindlex
