// SPDX-License-Identifier: GPL-3.0-or-later
// NamingTemplate: how every AI-made file name is put together: a body, the
// date before or after it (or none) in one of three styles, a separator,
// and the file's extension. A plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/namingtemplate.h"

namespace brindlex {

struct NamingTemplate {
    using DatePosition = brindlex::DatePosition;
    // 2025-03-07, 20250307, 2025-03; stored as "ymd", "ymdCompact", "ym".
    enum class DateStyle { ymd, ymdCompact, ym };
    // Stored as "_", "-", " ", ".".
    enum class Separator { underscore, hyphen, space, dot };

    DatePosition datePosition = DatePosition::prefix;
    DateStyle dateStyle = DateStyle::ymd;
    Separator separator = Separator::underscore;
    bool operator==(const NamingTemplate&) const = default;

    // The file name of `body`, `date` (yyyy-mm-dd, or empty) and `ext`
    // (without its dot, or empty). Always one path component of at most
    // 255 bytes, or "": a blank body gives "" (never a hidden ".ext"), a
    // date of anything but ASCII digits and "-" is left out, and a name too
    // long loses the end of its body at a character boundary (date,
    // separator and extension stay whole).
    std::string compose(std::string_view body, std::string_view date, std::string_view ext) const;
    // The date written in this template's style.
    std::string restyle(std::string_view date) const;

    // Compact JSON with the keys "datePosition", "dateStyle", "separator".
    std::string toJson() const;
    // None unless all three keys hold known values.
    static std::optional<NamingTemplate> fromJson(std::string_view json);
};

std::string_view rawValue(NamingTemplate::DateStyle style);
std::string_view rawValue(NamingTemplate::Separator separator);
std::string_view rawValue(DatePosition position);

}  // namespace brindlex
