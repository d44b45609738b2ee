// SPDX-License-Identifier: GPL-3.0-or-later
// How far an edited name is from the proposed one, in user-perceived
// characters, with canonically equivalent spellings equal.
#include <gtest/gtest.h>

#include "aiactions/actionpanestate.h"

using namespace brindlex;

TEST(EditDistance, CountsCharactersNotCodeUnits) {
    const QString composed = QStringLiteral("caf\u00e9");   // é as one code point
    const QString decomposed = QStringLiteral("cafe\u0301");  // e and a combining acute
    struct Case {
        QString a, b;
        long long distance;
    } cases[] = {
        {QString(), QStringLiteral("abc"), 3},
        {QStringLiteral("abc"), QString(), 3},
        {QStringLiteral("kitten"), QStringLiteral("sitting"), 3},
        {composed, decomposed, 0},
        {decomposed, QStringLiteral("cafe"), 1},
        {QStringLiteral("发票.pdf"), QStringLiteral("报销发票.pdf"), 2},
        {QStringLiteral("👍🏽x"), QStringLiteral("x"), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a.toStdString() << " / " << c.b.toStdString();
}
