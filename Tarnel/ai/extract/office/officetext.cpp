// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/extract/office/officetext.h"

namespace brindlex {

std::string readOfficeText(const SourceFile&, std::string_view, std::size_t, std::stop_token) { return {}; }
std::string readRtfdText(const std::filesystem::path&, std::size_t, std::stop_token) { return {}; }

}  // namespace brindlex
