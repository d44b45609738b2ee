// SPDX-License-Identifier: GPL-3.0-or-later
// The individual office readers behind readOfficeText. Each takes the bytes
// or the file it needs and writes into a character budget; none throws.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "ai/extract/office/sourcefile.h"

namespace brindlex::office {

// docx: word/document.xml; odt: content.xml. What a zip holds decides.
// Each entry inflates at most 64 MiB; reading stops there, keeping the text.
enum class ZipKind { docx, odt, unknown };
ZipKind zipKind(const SourceFile& file);
void readZipDocument(const SourceFile& file, ZipKind kind, BudgetText& out);

// HTML bytes; `encoding` from the caller (a web archive) or "" to take it
// from the byte-order mark or a meta element, else UTF-8.
void readHtml(std::string_view bytes, std::string_view encoding, BudgetText& out);
// The same, streamed from a file (at most 64 MiB of it).
void readHtmlFile(const SourceFile& file, BudgetText& out);

// A web archive's main resource, read as HTML.
void readWebArchive(std::string_view bytes, BudgetText& out);

// RTF bytes.
void readRtf(std::string_view bytes, BudgetText& out);

// A Word 97-2003 document through catdoc (OLE2 files only).
void readDoc(const SourceFile& file, std::size_t limit, std::stop_token stop, BudgetText& out);

bool isOle2(std::string_view head);

// libxml2's one-time set-up, before the first parser of any thread.
void initXml();

}  // namespace brindlex::office
