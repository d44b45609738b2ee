// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/namematcher.h"

#include <cstring>
#include <optional>

#include "platform/text.h"

namespace brindlex {

namespace {

// Splits a query into words and decides whether a file name holds all of them. The constructor
// folds each word once, so the work per name stays small. matches() takes a short path for ASCII
// names; for others it folds the name and turns to its pinyin keys for words not found directly. A
// query without words matches every name.
bool isAsciiText(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Tests the folded word, so capitals are already gone: "zg" and "a1" pass, "z" and "a.b" do not.
bool eligibleForPinyin(const std::string& folded) {
    if (folded.size() < 2) return false;
    for (char c : folded)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool contains(std::string_view hay, const std::string& needle) {
    if (needle.size() > hay.size()) return false;
    return memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

QStringList queryWords(const QString& query) {
    QStringList words;
    QString piece;
    for (QChar c : query) {
        if (!c.isSpace()) {
            piece += c;
        } else if (!piece.isEmpty()) {
            words << piece;
            piece.clear();
        }
    }
    // The last word has no white space after it to close it.
    if (!piece.isEmpty()) words << piece;
    return words;
}

NameSearchMatcher::NameSearchMatcher(const QString& query) {
    for (const QString& word : queryWords(query)) {
        Term t;
        t.folded = platform::searchFold(word.toStdString());
        t.pinyinEligible = eligibleForPinyin(t.folded);
        // One such word rules out every ASCII name, since all words must be found.
        if (!isAsciiText(t.folded)) asciiTermsOnly_ = false;
        if (!t.folded.empty()) terms_.push_back(std::move(t));
    }
}

bool NameSearchMatcher::matches(std::string_view name) const {
    if (terms_.empty()) return true;
    if (isAsciiText(name)) {
        // A folded ASCII name is the name lower-cased, and nothing non-ASCII
        // is in it; pinyin keys are only for non-ASCII names.
        if (!asciiTermsOnly_) return false;
        // Keeps its storage between names to spare an allocation for each; every thread has its
        // own.
        thread_local std::string lowered;
        lowered.assign(name);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        for (const Term& t : terms_)
            if (!contains(lowered, t.folded)) return false;
        return true;
    }
    const std::string folded = platform::searchFold(name);
    std::optional<platform::TransliterationKeys> keys;
    for (const Term& t : terms_) {
        if (contains(folded, t.folded)) continue;
        if (!t.pinyinEligible) return false;
        // Built at most once per name, and only when a word is missing from the folded name.
        if (!keys) keys = platform::transliterationKeys(name);
        if (!contains(keys->joined, t.folded) && !contains(keys->initials, t.folded)) return false;
    }
    return true;
}

bool NameSearchMatcher::matches(const QString& name) const {
    const QByteArray utf8 = name.toUtf8();
    return matches(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace brindlex
