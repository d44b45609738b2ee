// SPDX-License-Identifier: GPL-3.0-or-later
// ISO 8601 date-times (see platform/isodate.h), by calendar arithmetic in
// std::chrono: no time zone database and no locale are consulted.
#include "platform/isodate.h"

#include <cstdio>

namespace platform {

// Converts between whole-second UTC times and the fixed 20-character form such as
// 1970-01-01T00:00:00Z. Formatting floors to the day and prints the remainder as clock time, so
// one second before the epoch gives 1969-12-31T23:59:59Z rather than a negative time; parsing goes
// the other way and refuses other layouts.
std::string formatIsoDate(std::chrono::sys_seconds d) {
    using namespace std::chrono;
    const sys_days day = floor<days>(d);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> t{d - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(t.hours().count()), static_cast<int>(t.minutes().count()),
                  static_cast<int>(t.seconds().count()));
    return buf;
}

std::optional<std::chrono::sys_seconds> parseIsoDate(std::string_view s) {
    // The length test comes first because the index tests after it rely on 20 characters being
    // there.
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z')
        return std::nullopt;
    // Accepts digits alone, so signs and spaces fail; "07" goes 0, then 0, then 7. At most four
    // digits are read, so the int cannot overflow.
    auto num = [&](size_t pos, size_t len, int& out) {
        out = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, se;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, se))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // ok() refuses dates such as 30 February. A leap second written as 60 is refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    return sys_days(ymd) + hours(h) + minutes(mi) + seconds(se);
}

}  // namespace platform
