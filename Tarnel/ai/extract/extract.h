// SPDX-License-Identifier: GPL-3.0-or-later
// Text extraction: a file's path in, a short plain text and the word for
// where it came from out. Plain text, office and rich-text documents, images
// (through text recognition) and PDF files (text layer, recognition of
// rendered pages when that is short or garbled).
//
// Two entry points share one dispatch on the lower-cased extension:
// extractText for naming and analysis (1800 characters) and
// extractTextForIndex for the content index (50,000 characters, never
// downloads). Both are synchronous calls for worker threads; they never
// fail: every failure gives empty text (or what was read before it) with
// the source word. Characters are user-perceived characters.
//
// Only regular files are read (an .rtfd folder aside): a FIFO, a device or a
// link to one gives empty text at once, and no read passes 64 MiB even when
// the file grows while it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/extract/office/sourcefile.h"  // kMaxReadBytes
#include "ai/extract/recognize.h"

namespace brindlex {

struct ExtractionResult {
    std::string text;
    std::string src;  // "text", "office", "image-ocr", "pdf-text", "pdf-ocr", "pdf", "online", "skip", "metadata"
    bool operator==(const ExtractionResult&) const = default;
};

inline constexpr std::size_t kNamingTextLimit = 1800;
inline constexpr std::size_t kIndexTextLimit = 50000;
inline constexpr int kOcrMaxPixel = 3000;

// What extraction needs from outside, replaceable in tests. Empty members
// take the defaults: nothing is a cloud placeholder (Linux has none),
// materialising does nothing, recognition is recognizeText.
struct ExtractionHooks {
    std::function<bool(const std::filesystem::path&)> isCloudPlaceholder;
    std::function<void(const std::filesystem::path&, std::stop_token)> materialize;
    TextRecognizer recognize;
};

ExtractionResult extractText(const std::filesystem::path& file, bool allowDownload, std::stop_token stop = {},
                             const ExtractionHooks& hooks = {});
ExtractionResult extractTextForIndex(const std::filesystem::path& file, std::stop_token stop = {},
                                     const ExtractionHooks& hooks = {});
// What extractText gives, without opening it, for a file with nothing to
// read (an empty regular file; a FIFO, a device or a socket): no text, with
// the source word of its extension.
ExtractionResult namingExtractionOfNothing(const std::filesystem::path& file);

// 0 native text ("pdf-text", "text", "office"), 1 recognised text
// ("pdf-ocr", "image-ocr"), 2 "pdf", 3 anything else.
int textSourceClass(std::string_view src);

// At least half of the code points are letters, marks, digits, CJK, tab,
// line feed or space; the empty string is not text-like.
bool looksLikeText(std::string_view utf8);

}  // namespace brindlex
