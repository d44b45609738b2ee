// SPDX-License-Identifier: GPL-3.0-or-later
// Plain text files: a byte-order mark names UTF-8, UTF-16 or UTF-32 (LE or
// BE) and is dropped; without one the text is UTF-8, or GB18030 when the
// first 64 KiB are not UTF-8 and decode cleanly as GB18030 (GBK files of
// Chinese systems). Every invalid sequence becomes U+FFFD and NULs are
// dropped. Read in chunks only until `limit` characters are certain, which
// gives the same first `limit` characters as decoding the whole file.
// Nothing is read from a file over 64 MiB, and no read goes past 64 MiB
// even when the file grows.
#pragma once

#include <cstddef>
#include <string>

#include "ai/extract/office/sourcefile.h"

namespace brindlex {

std::string readPlainText(const SourceFile& file, std::size_t limit);

}  // namespace brindlex
