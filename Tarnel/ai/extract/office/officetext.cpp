// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of office reader (see ai/extract/office/officetext.h).
#include "ai/extract/office/officetext.h"

#include "ai/extract/office/officefunctions.h"
#include "ai/extract/office/readers.h"
#include "platform/programmodule.h"
#include "platform/text.h"

namespace brindlex {

namespace {

// Whatever a reader let through (libxml2 passes on a sequence cut at the end
// of a damaged file), the result is valid UTF-8 within the budget.
std::string finish(BudgetText& out, std::size_t limit) {
    return platform::firstGraphemes(platform::sanitizedUtf8(out.str()), limit);
}

// The office reader module, opened by the first docx, odt, HTML or web
// archive; nullptr when it cannot be, and those files read as having no text.
const office::OfficeFunctions* officeReaders() {
    static platform::ProgramModule module("office reader module", office::kOfficeModuleName, office::kOfficeEntryName,
                                          office::kOfficeAbi, "docx, odt, HTML and web archive files show no text");
    return static_cast<const office::OfficeFunctions*>(module.table());
}

// A module's reader writing into the budget.
class BudgetSink final : public office::TextSink {
public:
    explicit BudgetSink(BudgetText& out) : out_(out) {}
    void append(std::string_view text) override { out_.append(text); }
    bool full() override { return out_.full(); }

private:
    BudgetText& out_;
};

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
    const bool zip = head.rfind("PK\x03\x04", 0) == 0;
    const bool html = ext == "html" || ext == "htm";
    if (!zip && !html && ext != "webarchive") return {};  // not what its extension claims
    const office::OfficeFunctions* readers = officeReaders();
    if (!readers) return {};
    BudgetSink sink(out);
    if (zip) {
        readers->readZipDocument(file.fd(), readers->zipKind(file.fd()), sink);
    } else if (html) {
        readers->readHtmlFile(file.fd(), sink);
    } else {
        std::string bytes;
        if (!file.readPrefix(bytes, kMaxReadBytes)) return {};
        readers->readWebArchive(bytes, sink);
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
