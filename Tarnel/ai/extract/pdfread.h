// SPDX-License-Identifier: GPL-3.0-or-later
// Reading PDF files for naming and for the index. The rules (which pages,
// when the text layer suffices, when recognised text wins) run over a page
// source and a recogniser, so they are the same for a real document and for
// a test's fake one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/extract/extract.h"
#include "platform/grayimage.h"

namespace brindlex {

// How long one page may take to render for recognition.
inline constexpr std::chrono::milliseconds kPageRenderDeadline{15000};

class PdfPageSource {
public:
    virtual ~PdfPageSource() = default;
    virtual int pageCount() const = 0;
    // The page's text layer, untrimmed.
    virtual std::string pageText(int index) = 0;
    // The page rendered for recognition; absent when it does not render, in
    // kPageRenderDeadline or before the stop token asks.
    virtual std::optional<platform::GrayImage> renderPageForOCR(int index, std::stop_token stop) = 0;
};

// Title, subject and keywords, each trimmed and followed by "\n" when not empty.
std::string pdfMetadataText(std::string_view title, std::string_view subject, std::string_view keywords);

// The most pixels a page is rendered with for recognition (3000 × 3000).
inline constexpr double kOcrMaxRenderPixels = double(kOcrMaxPixel) * kOcrMaxPixel;
// The rendering scale for recognition: 2200 over the longer side, between 1
// and 3, and smaller when the page would pass kOcrMaxRenderPixels.
double ocrRenderScale(double width, double height);

// With n pages: all when n <= 3, else 0, 1 and n-1.
std::vector<int> namingPages(int pageCount);

ExtractionResult readPDFForNaming(PdfPageSource& pages, std::string_view metadata, const TextRecognizer& recognize,
                                  std::stop_token stop);
ExtractionResult readPDFForIndex(PdfPageSource& pages, std::string_view metadata, const TextRecognizer& recognize,
                                 std::stop_token stop);

// Opens `path` (a "/proc/self/fd/N" path of an open file) through poppler:
// the page source and its metadata text, or absent when the document does
// not open or stays locked with the empty password.
struct OpenedPdf {
    std::unique_ptr<PdfPageSource> pages;
    std::string metadata;
};
std::optional<OpenedPdf> openPdf(const std::string& path);

}  // namespace brindlex
