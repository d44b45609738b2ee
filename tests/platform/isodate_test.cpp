// SPDX-License-Identifier: GPL-3.0-or-later
// ISO 8601 date-times: every instant of the years 0000 to 9999 is written in
// 20 characters and read back to itself; nothing else is read.
#include <gtest/gtest.h>

#include "platform/isodate.h"

using namespace std::chrono;

TEST(IsoDate, RoundTrip) {
    struct Case {
        sys_seconds date;
        const char* text;
    };
    const Case cases[] = {
        {sys_seconds{}, "1970-01-01T00:00:00Z"},
        {sys_seconds{seconds{1740821400}}, "2025-03-01T09:30:00Z"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
        {sys_days{1969y / December / 31} + 23h + 59min + 59s, "1969-12-31T23:59:59Z"},  // before the epoch
        {sys_days{999y / January / 1}, "0999-01-01T00:00:00Z"},  // the year keeps four digits
        {sys_days{0y / January / 1}, "0000-01-01T00:00:00Z"},
        {sys_days{9999y / December / 31} + 23h + 59min + 59s, "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::formatIsoDate(c.date), c.text);
        EXPECT_EQ(platform::parseIsoDate(c.text), c.date) << c.text;
    }
}

TEST(IsoDate, RejectsEveryOtherForm) {
    const char* rejected[] = {
        "",
        "2025-03-01T09:30:00.5Z",     // fractional seconds
        "2025-03-01T09:30:00+01:00",  // an offset
        "2025-03-01T09:30:00+0000",
        "2025-03-01T09:30:00",        // no zone
        "2025-03-01T09:30:00z",
        "2025-03-01 09:30:00Z",
        "2025-02-29T00:00:00Z",       // no such day
        "2025-04-31T00:00:00Z",
        "2025-00-10T00:00:00Z",
        "2025-03-00T00:00:00Z",
        "2025-03-01T24:00:00Z",
        "2025-03-01T23:60:00Z",
        "2025-03-01T23:59:60Z",       // no leap second
        "+025-03-01T09:30:00Z",
        "2025-3-01T09:30:00Z0",
        "999-01-01T00:00:00Z",
    };
    for (const char* text : rejected) EXPECT_FALSE(platform::parseIsoDate(text)) << text;
}
