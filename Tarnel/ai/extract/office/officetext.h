// SPDX-License-Identifier: GPL-3.0-or-later
// The plain text of office and rich-text documents, by our own readers:
// docx and odt (zip + streaming XML), HTML, web archives, RTF, .rtfd
// packages, and .doc through catdoc. The format comes from the content when
// the extension lies: "{\rtf" is RTF, an OLE2 signature a .doc, a zip a
// docx or odt by its entries. Every reader stops once it holds more than
// `limit` characters, so nothing inflates without bound; a failure gives
// what was read before it, or "".
#pragma once

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/extract/office/sourcefile.h"

namespace brindlex {

// A regular file, with its lower-cased extension as the hint.
std::string readOfficeText(const SourceFile& file, std::string_view extension, std::size_t limit, std::stop_token stop);

// An .rtfd package folder: its TXT.rtf.
std::string readRtfdText(const std::filesystem::path& folder, std::size_t limit, std::stop_token stop);

}  // namespace brindlex
