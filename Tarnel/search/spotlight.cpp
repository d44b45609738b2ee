// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/spotlight.h"

#include "search/namematcher.h"

namespace brindlex {

// Builds one query text in Spotlight's syntax from the typed words and the filters. Each word and
// each set filter adds a clause, and all clauses must hold together. The word "report" with a 1 MB
// decimal minimum gives the word clause, then " && ", then "kMDItemFSSize > 1000000".
std::optional<QString> spotlightQueryString(const QString& query, const SearchFilters& filters) {
    QStringList clauses;
    for (QString w : queryWords(query)) {
        w.remove(QChar('*'));
        // Backslashes come first; in the other order, those added before quotes would be doubled
        // and the quote would end the string early.
        w.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        w.replace(QLatin1String("\""), QLatin1String("\\\""));
        // A word made only of stars is empty by now and adds no condition.
        if (!w.isEmpty())
            clauses << QStringLiteral("(kMDItemFSName == \"*%1*\"cd || kMDItemTextContent == \"%1*\"cd)").arg(w);
    }
    if (filters.kind) {
        switch (*filters.kind) {
            case SearchKind::image: clauses << QStringLiteral("kMDItemContentTypeTree == \"public.image\""); break;
            case SearchKind::document:
                // The parentheses are needed because && binds tighter than ||.
                clauses << QStringLiteral(
                    "(kMDItemContentTypeTree == \"public.text\" || kMDItemContentTypeTree == \"public.composite-content\" || "
                    "kMDItemContentTypeTree == \"public.presentation\" || kMDItemContentTypeTree == \"public.spreadsheet\")");
                break;
            case SearchKind::pdf: clauses << QStringLiteral("kMDItemContentType == \"com.adobe.pdf\""); break;
            case SearchKind::archive: clauses << QStringLiteral("kMDItemContentTypeTree == \"public.archive\""); break;
            case SearchKind::folder: clauses << QStringLiteral("kMDItemContentType == \"public.folder\""); break;
        }
    }
    if (filters.age) {
        // The offsets must stay equal to those of searchAgeDayOffset.
        switch (*filters.age) {
            case SearchAge::today: clauses << QStringLiteral("kMDItemFSContentChangeDate >= $time.today"); break;
            case SearchAge::week: clauses << QStringLiteral("kMDItemFSContentChangeDate >= $time.today(-6)"); break;
            case SearchAge::month: clauses << QStringLiteral("kMDItemFSContentChangeDate >= $time.today(-29)"); break;
        }
    }
    if (auto bytes = filters.minSizeBytes()) clauses << QStringLiteral("kMDItemFSSize > %1").arg(*bytes);
    if (clauses.isEmpty()) return std::nullopt;
    return clauses.join(QStringLiteral(" && "));
}

}  // namespace brindlex
