// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-computer query text: one clause per word and per filter.
#include <gtest/gtest.h>

#include "search/spotlight.h"

using namespace brindlex;

// Checks spotlightQueryString against a table of typed texts and filters, each paired with the
// exact query expected, or with no query when neither words nor filters are left.
TEST(SpotlightQueryString, Clauses) {
    // arg() fills both %1 places with the same word: a name may hold it anywhere, while the text
    // must have a word that starts with it.
    const QString nameOrText = QStringLiteral("(kMDItemFSName == \"*%1*\"cd || kMDItemTextContent == \"%1*\"cd)");
    struct Case {
        QString query;
        SearchFilters filters;
        std::optional<QString> text;
    } cases[] = {
        {"**", {}, std::nullopt},
        {"   ", {}, std::nullopt},
        {"report", {}, nameOrText.arg("report")},
        {"a b", {}, nameOrText.arg("a") + " && " + nameOrText.arg("b")},
        {"say\"hi", {}, nameOrText.arg("say\\\"hi")},
        {"back\\slash", {}, nameOrText.arg("back\\\\slash")},
        {"st*ar", {}, nameOrText.arg("star")},
        {"", {SearchKind::folder, SearchAge::today, std::nullopt},
         "kMDItemContentType == \"public.folder\" && kMDItemFSContentChangeDate >= $time.today"},
        {"", {SearchKind::image, SearchAge::week, std::nullopt},
         "kMDItemContentTypeTree == \"public.image\" && kMDItemFSContentChangeDate >= $time.today(-6)"},
        {"", {SearchKind::pdf, SearchAge::month, std::nullopt},
         "kMDItemContentType == \"com.adobe.pdf\" && kMDItemFSContentChangeDate >= $time.today(-29)"},
        {"", {SearchKind::archive, std::nullopt, std::nullopt}, "kMDItemContentTypeTree == \"public.archive\""},
        {"", {std::nullopt, std::nullopt, 10}, "kMDItemFSSize > 10000000"},
    };
    // Week gives today(-6), seven days counting today, and a size of 10 gives 10 * 1000 * 1000 =
    // 10000000 bytes, not 10485760.
    for (const auto& c : cases) EXPECT_EQ(spotlightQueryString(c.query, c.filters), c.text) << c.query.toStdString();
    const auto doc = spotlightQueryString("", {SearchKind::document, std::nullopt, std::nullopt});
    ASSERT_TRUE(doc);
    // The opening bracket keeps the alternatives together when another clause is joined on with
    // &&.
    EXPECT_TRUE(doc->startsWith("(kMDItemContentTypeTree == \"public.text\" || "));
    EXPECT_TRUE(doc->contains("public.spreadsheet"));
}
