// SPDX-License-Identifier: GPL-3.0-or-later
// Search filters and extension kinds.
#include <gtest/gtest.h>

#include <QDateTime>

#include "search/searchfilters.h"

using namespace brindlex;

namespace {
// Turns a Qt time into the Date that the filters compare, going through milliseconds since the
// epoch. The age test uses it to state its expected cutoffs as local midnights and passes a fixed
// "now", so the result does not depend on the day it runs. The other tests check which kinds an
// extension belongs to and where the size limit falls.
Date fromQt(const QDateTime& t) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(t.toMSecsSinceEpoch())));
}
}  // namespace

TEST(SearchFilters, ExtensionKinds) {
    auto& cache = ExtensionKindCache::shared();
    // The upper-case spelling shows that case is ignored, and comparing the whole set shows that a
    // PDF has exactly these two kinds.
    EXPECT_EQ(cache.kinds("PDF"), (std::set<SearchKind>{SearchKind::pdf, SearchKind::document}));
    EXPECT_TRUE(cache.kinds("png").count(SearchKind::image));
    EXPECT_TRUE(cache.kinds("zip").count(SearchKind::archive));
    EXPECT_TRUE(cache.kinds("iso").count(SearchKind::archive));
    EXPECT_TRUE(cache.kinds("txt").count(SearchKind::document));
    EXPECT_TRUE(cache.kinds("docx").count(SearchKind::document));
    EXPECT_FALSE(cache.kinds("docx").count(SearchKind::archive)) << "office files are not archives";
    EXPECT_TRUE(cache.kinds("qqqzzz").empty());
}

TEST(SearchFilters, AgeCutoffCountsTodayAsADay) {
    const QDateTime wednesday(QDate(2026, 3, 11), QTime(15, 0));
    EXPECT_EQ(searchAgeCutoff(SearchAge::today, fromQt(wednesday)), fromQt(QDate(2026, 3, 11).startOfDay()));
    // Today is the first of the seven days, so the cutoff lies six days back: 11 March minus 6 is
    // 5 March. The month works alike with 30 days, and 29 days back is 10 February.
    EXPECT_EQ(searchAgeCutoff(SearchAge::week, fromQt(wednesday)), fromQt(QDate(2026, 3, 5).startOfDay()));
    EXPECT_EQ(searchAgeCutoff(SearchAge::month, fromQt(wednesday)), fromQt(QDate(2026, 2, 10).startOfDay()));

    const Date now = fromQt(wednesday);
    SearchFilters today{std::nullopt, SearchAge::today, std::nullopt};
    const Date start = fromQt(QDate(2026, 3, 11).startOfDay());
    // The cutoff itself still passes, while one second earlier fails.
    EXPECT_TRUE(today.matchesFields(false, false, "txt", start, 1, now));
    EXPECT_FALSE(today.matchesFields(false, false, "txt", start - std::chrono::seconds(1), 1, now));
}

TEST(SearchFilters, SizeBoundFollowsTheUnit) {
    SearchFilters one{std::nullopt, std::nullopt, 1};
    const Date now = std::chrono::system_clock::now();
    struct Case {
        bool binary;
        qint64 size;
        // The bound is exclusive: with a minimum of 1, exactly 1048576 bytes (binary) or 1000000
        // bytes (decimal) fails, and one byte more passes.
        bool passes;
    } cases[] = {{true, 1048576, false}, {true, 1048577, true}, {false, 1000000, false}, {false, 1000001, true}};
    for (const Case& c : cases)
        EXPECT_EQ(one.matchesFields(false, false, "bin", now, c.size, now, c.binary), c.passes) << c.size;
    EXPECT_FALSE(one.matchesFields(true, false, "", now, 1 << 30, now, false)) << "folders fail a size filter";
    SearchFilters huge{std::nullopt, std::nullopt, std::numeric_limits<long long>::max()};
    // Multiplying the largest long long by the unit would overflow, so the result must stop at the
    // largest 64-bit value.
    EXPECT_EQ(*huge.minSizeBytes(true), std::numeric_limits<std::int64_t>::max()) << "saturates";
}
