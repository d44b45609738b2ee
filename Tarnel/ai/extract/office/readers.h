// SPDX-License-Identifier: GPL-3.0-or-later
// The individual office readers behind readOfficeText that live in the
// program (those over libzip, libxml2 and libplist are in the office reader
// module, officefunctions.h). Each takes the bytes or the file it needs and
// writes into a character budget; none throws.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "ai/extract/office/sourcefile.h"

namespace brindlex::office {

// RTF bytes.
void readRtf(std::string_view bytes, BudgetText& out);

// A Word 97-2003 document through catdoc (OLE2 files only).
void readDoc(const SourceFile& file, std::size_t limit, std::stop_token stop, BudgetText& out);

bool isOle2(std::string_view head);

}  // namespace brindlex::office
