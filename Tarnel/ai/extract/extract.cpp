// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatch of text extraction (see ai/extract/extract.h).
#include "ai/extract/extract.h"

#include <array>
#include <string_view>

#include "ai/extract/office/officetext.h"
#include "ai/extract/pdfread.h"
#include "ai/extract/plaintext.h"
#include "ai/extract/office/sourcefile.h"
#include "platform/imagemeta.h"
#include "platform/text.h"

namespace brindlex {

namespace {

constexpr std::array<std::string_view, 10> kImageExtensions = {"png", "jpg",  "jpeg", "heic", "heif",
                                                               "webp", "gif", "tiff", "tif",  "bmp"};
constexpr std::array<std::string_view, 9> kOfficeExtensions = {"doc",  "docx", "rtf",        "odt",  "rtfd",
                                                               "html", "htm",  "webarchive", "pages"};
constexpr std::array<std::string_view, 26> kPlainTextExtensions = {
    "txt", "md", "markdown", "csv", "tsv", "json", "log", "yaml", "yml", "py",  "js",  "ts",  "tsx",
    "jsx", "swift", "go", "rs", "java", "c", "cpp", "h", "sh", "sql", "xml", "srt", "vtt"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view ext) {
    for (std::string_view e : set)
        if (e == ext) return true;
    return false;
}

std::string lowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return platform::lowercased(ext);
}

enum class Purpose { naming, index };

ExtractionResult dispatch(const std::filesystem::path& file, Purpose purpose, std::stop_token stop,
                          const ExtractionHooks& hooks) {
    const std::size_t limit = purpose == Purpose::naming ? kNamingTextLimit : kIndexTextLimit;
    const TextRecognizer recognize =
        hooks.recognize ? hooks.recognize
                        : TextRecognizer([](const platform::GrayImage& image, std::stop_token s) {
                              return recognizeText(image, s);
                          });
    const std::string ext = lowerExtension(file);

    if (ext == "pdf") {
        const auto source = SourceFile::openRegular(file);
        if (!source) return {"", "pdf"};
        auto pdf = openPdf(source->procPath());
        if (!pdf) return {"", "pdf"};
        return purpose == Purpose::naming ? readPDFForNaming(*pdf->pages, pdf->metadata, recognize, stop)
                                          : readPDFForIndex(*pdf->pages, pdf->metadata, recognize, stop);
    }
    if (contains(kImageExtensions, ext)) {
        const auto source = SourceFile::openRegular(file);
        if (!source || stop.stop_requested()) return {"", "image-ocr"};
        const auto image = platform::decodeGrayImage(source->fd(), kOcrMaxPixel);
        if (!image) return {"", "image-ocr"};
        return {platform::firstGraphemes(recognize(*image, stop), limit), "image-ocr"};
    }
    if (contains(kOfficeExtensions, ext)) {
        const auto source = SourceFile::openRegular(file);
        if (!source) {
            std::error_code ec;
            if (ext == "rtfd" && std::filesystem::is_directory(file, ec))
                return {platform::firstGraphemes(readRtfdText(file, limit, stop), limit), "office"};
            return {"", "office"};
        }
        if (source->size() > kMaxReadBytes) return {"", "office"};
        return {platform::firstGraphemes(readOfficeText(*source, ext, limit, stop), limit), "office"};
    }
    if (contains(kPlainTextExtensions, ext)) {
        const auto source = SourceFile::openRegular(file);
        if (!source) return {"", "text"};
        return {readPlainText(*source, limit), "text"};
    }
    return {"", purpose == Purpose::naming ? "skip" : "metadata"};
}

}  // namespace

ExtractionResult namingExtractionOfNothing(const std::filesystem::path& file) {
    const std::string ext = lowerExtension(file);
    if (ext == "pdf") return {"", "pdf"};
    if (contains(kImageExtensions, ext)) return {"", "image-ocr"};
    if (contains(kOfficeExtensions, ext)) return {"", "office"};
    if (contains(kPlainTextExtensions, ext)) return {"", "text"};
    return {"", "skip"};
}

ExtractionResult extractText(const std::filesystem::path& file, bool allowDownload, std::stop_token stop,
                             const ExtractionHooks& hooks) {
    if (hooks.isCloudPlaceholder && hooks.isCloudPlaceholder(file)) {
        if (!allowDownload) return {"", "online"};
        if (hooks.materialize) hooks.materialize(file, stop);
        if (hooks.isCloudPlaceholder(file)) return {"", "online"};
    }
    return dispatch(file, Purpose::naming, stop, hooks);
}

ExtractionResult extractTextForIndex(const std::filesystem::path& file, std::stop_token stop,
                                     const ExtractionHooks& hooks) {
    if (hooks.isCloudPlaceholder && hooks.isCloudPlaceholder(file)) return {"", "online"};
    return dispatch(file, Purpose::index, stop, hooks);
}

int textSourceClass(std::string_view src) {
    if (src == "pdf-text" || src == "text" || src == "office") return 0;
    if (src == "pdf-ocr" || src == "image-ocr") return 1;
    if (src == "pdf") return 2;
    return 3;
}

bool looksLikeText(std::string_view utf8) {
    std::size_t total = 0, good = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c;
        i += platform::decodeUtf8At(utf8, i, c);
        ++total;
        if (c == U'\t' || c == U'\n' || c == U' ' || (c >= 0x2E80 && c <= 0xFAFF) || platform::isLetterOrNumber(c))
            ++good;
    }
    return total >= 1 && 2 * good >= total;
}

}  // namespace brindlex
