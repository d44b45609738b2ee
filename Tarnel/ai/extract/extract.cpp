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

// The three tables are matched against an extension without its dot and in lower case, so a new
// entry must be written that way: ".PNG" or "Png" here would match no file.
constexpr std::array<std::string_view, 10> kImageExtensions = {"png", "jpg",  "jpeg", "heic", "heif",
                                                               "webp", "gif", "tiff", "tif",  "bmp"};
// "rtfd" is normally a folder rather than a file, so dispatch handles it apart from its neighbours
// when it can't be opened as a regular file.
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

// "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz". A name such as ".profile" or one without a
// dot gives the empty string, which is in no table and ends as Reader::none.
std::string lowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return platform::lowercased(ext);
}

enum class Purpose { naming, index };

// How a file's text is read, by its extension.
enum class Reader { pdf, image, office, plain, none };

// The choice rests on the name alone; the content isn't looked at. That lets
// namingExtractionOfNothing use it without opening the file.
Reader readerOf(std::string_view ext) {
    if (ext == "pdf") return Reader::pdf;
    if (contains(kImageExtensions, ext)) return Reader::image;
    if (contains(kOfficeExtensions, ext)) return Reader::office;
    if (contains(kPlainTextExtensions, ext)) return Reader::plain;
    return Reader::none;
}

// The source word of a reader's text when it reads none.
const char* sourceOfNothing(Reader reader, Purpose purpose) {
    // There is no default label, so compilers that check enum switches can point out a Reader
    // added without a word here.
    switch (reader) {
    case Reader::pdf: return "pdf";
    case Reader::image: return "image-ocr";
    case Reader::office: return "office";
    case Reader::plain: return "text";
    case Reader::none: break;
    }
    // A file no reader takes is "skip" when naming and "metadata" when indexing; the other words
    // don't depend on the purpose.
    return purpose == Purpose::naming ? "skip" : "metadata";
}

ExtractionResult dispatch(const std::filesystem::path& file, Purpose purpose, std::stop_token stop,
                          const ExtractionHooks& hooks) {
    const std::size_t limit = purpose == Purpose::naming ? kNamingTextLimit : kIndexTextLimit;
    // Calling an empty std::function would throw, so an unset hook is replaced here before a
    // reader gets it.
    const TextRecognizer recognize =
        hooks.recognize ? hooks.recognize
                        : TextRecognizer([](const platform::GrayImage& image, std::stop_token s) {
                              return recognizeText(image, s);
                          });
    const std::string ext = lowerExtension(file);
    const Reader reader = readerOf(ext);
    // Serves twice: returned whole on failure, and as the giver of the source word for text read
    // by the image, office and plain branches. Successful PDF reads bring their own word.
    const ExtractionResult nothing{"", sourceOfNothing(reader, purpose)};

    switch (reader) {
    case Reader::pdf: {
        const auto source = SourceFile::openRegular(file);
        if (!source) return nothing;
        // The PDF is opened through the path the checked SourceFile gives, not through file again.
        // source stays in scope until the pages have been read.
        auto pdf = openPdf(source->procPath());
        if (!pdf) return nothing;
        return purpose == Purpose::naming ? readPDFForNaming(*pdf->pages, pdf->metadata, recognize, stop)
                                          : readPDFForIndex(*pdf->pages, pdf->metadata, recognize, stop);
    }
    case Reader::image: {
        const auto source = SourceFile::openRegular(file);
        // Decoding takes no stop token, so a cancel is checked before it starts; recognition gets
        // the token itself.
        if (!source || stop.stop_requested()) return nothing;
        const auto image = platform::decodeGrayImage(source->fd(), kOcrMaxPixel);
        if (!image) return nothing;
        // The recognizer isn't told the limit, so its result is cut here, at a character boundary
        // and not a byte count.
        return {platform::firstGraphemes(recognize(*image, stop), limit), nothing.src};
    }
    case Reader::office: {
        const auto source = SourceFile::openRegular(file);
        if (!source) {
            std::error_code ec;
            // The error_code overload keeps a failed lookup from throwing; it then counts as not a
            // folder.
            if (ext == "rtfd" && std::filesystem::is_directory(file, ec))
                return {platform::firstGraphemes(readRtfdText(file, limit, stop), limit), nothing.src};
            return nothing;
        }
        // A file over the cap is refused whole rather than read in part; one of exactly
        // kMaxReadBytes still goes through.
        if (source->size() > kMaxReadBytes) return nothing;
        return {platform::firstGraphemes(readOfficeText(*source, ext, limit, stop), limit), nothing.src};
    }
    case Reader::plain: {
        const auto source = SourceFile::openRegular(file);
        if (!source) return nothing;
        // The result isn't cut again here, unlike the office and image text, so readPlainText
        // itself has to keep to limit.
        return {readPlainText(*source, limit), nothing.src};
    }
    case Reader::none: break;
    }
    return nothing;
}

}  // namespace

ExtractionResult namingExtractionOfNothing(const std::filesystem::path& file) {
    // An empty "a.png" gives "image-ocr" and "a.zip" gives "skip", the same words dispatch would
    // use for naming.
    return {"", sourceOfNothing(readerOf(lowerExtension(file)), Purpose::naming)};
}

ExtractionResult extractText(const std::filesystem::path& file, bool allowDownload, std::stop_token stop,
                             const ExtractionHooks& hooks) {
    if (hooks.isCloudPlaceholder && hooks.isCloudPlaceholder(file)) {
        if (!allowDownload) return {"", "online"};
        if (hooks.materialize) hooks.materialize(file, stop);
        // materialize reports no result, so asking again is how success is known. Without that
        // hook the file is still a placeholder and ends as "online" too.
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
        // The range starts at the CJK radicals and so counts CJK punctuation such as U+3001 as
        // good, along with the ideographs.
        if (c == U'\t' || c == U'\n' || c == U' ' || (c >= 0x2E80 && c <= 0xFAFF) || platform::isLetterOrNumber(c))
            ++good;
    }
    // Doubling good avoids rounding: 2 good of 4 passes (4 >= 4), 1 of 3 fails (2 < 3). The total
    // >= 1 test is what rejects empty input, where 0 >= 0 would pass.
    return total >= 1 && 2 * good >= total;
}

}  // namespace brindlex
