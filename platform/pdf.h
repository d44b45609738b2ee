// SPDX-License-Identifier: GPL-3.0-or-later
// PDF documents through poppler-cpp: document information, the text of a
// page in reading order, page sizes and rendering to 8-bit grey.
//
// Invariants:
//  - open() tries the empty password on a locked document and hands back a
//    document only when it is unlocked; nothing else is ever called on a
//    locked one (poppler crashes on page calls of a locked document);
//  - poppler's own error messages are kept off standard error;
//  - strings come back as UTF-8; page indexes out of range give empty
//    results, never a crash.
// One document is used by one thread at a time; different documents may be
// used on different threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/grayimage.h"

namespace platform {

enum class PdfOpenError { none, unreadable, locked };

// The text with each CJK radical (U+2E80..U+2FDF) replaced by the
// ideograph Unicode names as its equivalent: "⽇期" reads "日期".
std::string withIdeographsForRadicals(const std::string& text);

class PdfDocument {
public:
    virtual ~PdfDocument() = default;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Opens the file (a "/proc/self/fd/N" path opens a descriptor). poppler
    // lives in the content module (platform/contentmodule.h); without it
    // every document is unreadable.
    static std::unique_ptr<PdfDocument> open(const std::filesystem::path& path, PdfOpenError* error = nullptr);

    virtual int pageCount() const = 0;
    // "Title", "Subject", "Keywords", ...: the value, or "" when absent.
    virtual std::string info(const std::string& key) const = 0;
    // The page's text as pdftotext lays it out by default (reading order),
    // without poppler's closing form feed, radicals read as the ideographs
    // they share a glyph with (withIdeographsForRadicals).
    virtual std::string pageText(int index) const = 0;
    // The media box in points; absent for a missing page.
    virtual std::optional<std::pair<double, double>> pageSize(int index) const = 0;
    // Renders the page at 72 × scale dots per inch.
    virtual std::optional<GrayImage> renderGray(int index, double scale) const = 0;
    // renderGray in a child process that is ended at the deadline or when the
    // stop token asks (poppler cannot be interrupted inside one drawing
    // operation, and a hostile image transform can keep one going for
    // ever); absent then. The child is forked from this process, holds the
    // document as it stands, dies with its caller (PR_SET_PDEATHSIG) and
    // hands the pixels back through a pipe.
    virtual std::optional<GrayImage> renderGrayBounded(int index, double scale, std::chrono::milliseconds deadline,
                                                       std::stop_token stop) const = 0;

protected:
    PdfDocument() = default;
};

}  // namespace platform
