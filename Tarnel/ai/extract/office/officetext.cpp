// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of office reader (see ai/extract/office/officetext.h).
#include "ai/extract/office/officetext.h"

#include "ai/extract/office/readers.h"
#include "platform/text.h"

namespace brindlex {

namespace {

// Whatever a reader let through (libxml2 passes on a sequence cut at the end
// of a damaged file), the result is valid UTF-8 within the budget.
std::string finish(BudgetText& out, std::size_t limit) {
    return platform::firstGraphemes(platform::sanitizedUtf8(out.str()), limit);
}

std::string readRtfFile(const SourceFile& file, std::size_t limit) {
    std::string bytes;
    if (file.size() > kMaxReadBytes || !file.readPrefix(bytes, kMaxReadBytes)) return {};
    BudgetText out(limit);
    office::readRtf(bytes, out);
    return finish(out, limit);
}

}  // namespace

std::string readOfficeText(const SourceFile& file, std::string_view ext, std::size_t limit, std::stop_token stop) {
    if (file.size() > kMaxReadBytes || ext == "pages") return {};
    std::string head;
    if (!file.readPrefix(head, 16)) return {};
    BudgetText out(limit);
    if (head.rfind("{\\rtf", 0) == 0) return readRtfFile(file, limit);
    if (office::isOle2(head)) {
        office::readDoc(file, limit, stop, out);
        return finish(out, limit);
    }
    if (head.rfind("PK\x03\x04", 0) == 0) {
        office::readZipDocument(file, office::zipKind(file), out);
        return finish(out, limit);
    }
    if (ext == "html" || ext == "htm") {
        office::readHtmlFile(file, out);
    } else if (ext == "webarchive") {
        std::string bytes;
        if (!file.readPrefix(bytes, kMaxReadBytes)) return {};
        office::readWebArchive(bytes, out);
    }
    // Anything else does not hold what its extension claims.
    return finish(out, limit);
}

std::string readRtfdText(const std::filesystem::path& folder, std::size_t limit, std::stop_token) {
    const auto dir = SourceFile::openDirectory(folder);
    if (!dir) return {};
    const auto inner = SourceFile::openRegularAt(dir->fd(), "TXT.rtf");
    if (!inner) return {};
    return readRtfFile(*inner, limit);
}

}  // namespace brindlex
