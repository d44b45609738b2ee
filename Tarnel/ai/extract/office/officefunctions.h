// SPDX-License-Identifier: GPL-3.0-or-later
// The office reader module (brindlex-office.so): the readers over libzip,
// libxml2 and libplist (docx and odt, HTML, web archives) live there, so a
// window showing a folder never loads those libraries (libzip brings
// OpenSSL's libcrypto); readOfficeText opens it for the first such file.
// The module is built with hidden symbols; its one exported symbol is
// kOfficeEntryName, and a table of another build is refused by its abi tag.
// Its readers see a file as a descriptor and write through a TextSink, so
// the module needs nothing of ours.
#pragma once

#include <string_view>

namespace brindlex::office {

// docx: word/document.xml; odt: content.xml. What a zip holds decides.
enum class ZipKind { docx, odt, unknown };

// Where a reader of the module writes its text: the program's BudgetText.
class TextSink {
public:
    virtual void append(std::string_view text) = 0;
    // Whether the budget is spent: the reader stops.
    virtual bool full() = 0;
    void push(char c) { append(std::string_view(&c, 1)); }

protected:
    ~TextSink() = default;
};

struct OfficeFunctions {
    const char* abi;  // first: kOfficeAbi of the build that made the module
    ZipKind (*zipKind)(int fd);
    // Each entry inflates at most 64 MiB; reading stops there, keeping the text.
    void (*readZipDocument)(int fd, ZipKind kind, TextSink& out);
    // HTML streamed from a file (at most 64 MiB of it); the encoding from
    // the byte-order mark or a meta element, else UTF-8.
    void (*readHtmlFile)(int fd, TextSink& out);
    // A web archive's main resource, read as HTML.
    void (*readWebArchive)(std::string_view bytes, TextSink& out);
};

inline constexpr const char* kOfficeModuleName = "brindlex-office.so";
// extern "C" const void* <kOfficeEntryName>(): the module's OfficeFunctions.
inline constexpr const char* kOfficeEntryName = "brindlex_office_functions";
inline constexpr const char* kOfficeAbi = BRINDLEX_OFFICE_ABI;

// The module's readers (zipdoc.cpp, html.cpp, webarchive.cpp).
ZipKind zipKind(int fd);
void readZipDocument(int fd, ZipKind kind, TextSink& out);
// HTML bytes; `encoding` from the caller (a web archive) or "" to take it
// from the byte-order mark or a meta element, else UTF-8.
void readHtml(std::string_view bytes, std::string_view encoding, TextSink& out);
void readHtmlFile(int fd, TextSink& out);
void readWebArchive(std::string_view bytes, TextSink& out);
// libxml2's one-time set-up, before the first parser of any thread.
void initXml();

}  // namespace brindlex::office
