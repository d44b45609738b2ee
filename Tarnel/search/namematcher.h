// SPDX-License-Identifier: GPL-3.0-or-later
// NameSearchMatcher: whether a file name holds every word of a query, in
// any order, directly or through the pinyin of a Chinese name. Words and
// names are compared in platform::searchFold's form (case, width and accents
// ignored); a word of at least two ASCII letters or digits may also be found
// in the name's transliteration joined up ("zhongguo") or in its initials
// ("zgbg"), for names with a non-ASCII character. Built once per search and
// used from the search's thread; a matcher holds no shared state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

namespace brindlex {

// The words of a query: split at any white space, empty pieces dropped.
QStringList queryWords(const QString& query);

class NameSearchMatcher {
public:
    struct Term {
        std::string folded;
        bool pinyinEligible = false;
        bool operator==(const Term&) const = default;
    };

    // Splits the query at white space; empty pieces are dropped.
    explicit NameSearchMatcher(const QString& query);

    const std::vector<Term>& terms() const { return terms_; }
    // The name's bytes (UTF-8, or whatever the file system holds).
    bool matches(std::string_view name) const;
    bool matches(const QString& name) const;

private:
    std::vector<Term> terms_;
    bool asciiTermsOnly_ = true;
};

}  // namespace brindlex
