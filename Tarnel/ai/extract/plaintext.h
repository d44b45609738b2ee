// SPDX-License-Identifier: GPL-3.0-or-later
// Plain text files: UTF-8, every invalid sequence replaced by U+FFFD, no
// other encoding tried. Read in chunks only until `limit` characters are
// certain, which gives the same first `limit` characters as decoding the
// whole file. Nothing is read from a file over 64 MiB, and no read goes
// past 64 MiB even when the file grows.
#pragma once

#include <cstddef>
#include <string>

#include "ai/extract/office/sourcefile.h"

namespace brindlex {

std::string readPlainText(const SourceFile& file, std::size_t limit);

}  // namespace brindlex
