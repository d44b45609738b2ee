// SPDX-License-Identifier: GPL-3.0-or-later
// Name keys, their cache and warm-ups, type-select and listing comparison.
#include <gtest/gtest.h>

#include <thread>

#include "platform/text.h"
#include "support.h"
#include "views/namekeys.h"

using namespace brindlex;
using namespace vxtest;

// Exercises the search keys made from file names and the code that uses them, mostly through
// tables of cases whose failures print the input. NameKeys turns one name into a lower-case form,
// a pinyin form and initials; NameKeyCache holds such keys by item URL, and typeSelectRow reads
// them through the cache to turn typed text into a row. The cache is filled by a lookup that may
// store, by store(), or by warm() with a generation number from beginWarmup(). The last tests
// cover listing comparison and the name splitting used for renames, which need no cache.
TEST(NameKeys, KeysOfNames) {
    struct Case { QString name, lower, pinyin, initials; };
    const Case cases[] = {
        {"报告 2024.pdf", "报告 2024.pdf", "baogao2024.pdf", "bg2"},
        {"Report.PDF", "report.pdf", "report.pdf", ""},
        {"项目资料", "项目资料", "xiangmuziliao", "xmzl"},
        {"Café", "café", "cafe", "c"},
    };
    for (const Case& c : cases) {
        const NameKeys k(c.name);
        EXPECT_EQ(k.lower, c.lower) << c.name.toStdString();
        EXPECT_EQ(k.pinyin, c.pinyin) << c.name.toStdString();
        EXPECT_EQ(k.initials, c.initials) << c.name.toStdString();
    }
}

TEST(NameKeys, TransliterationOnManyThreads) {
    // Each thread keeps its own transliterator; all agree.
    std::vector<std::thread> threads;
    // Workers only count mismatches; the verdict comes from the main thread after the join. The
    // counter is atomic because four threads may raise it at once.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (platform::latinTransliteration("报告") != "bao gao") ++wrong;
        });
    // The workers hold a reference to the counter, so they must end before it is read or leaves
    // scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Bytes that are not UTF-8 do not upset the transform.
    EXPECT_FALSE(platform::latinTransliteration("\xff\xfe\xe6\x8a").empty());
}

TEST(TypeSelect, FindsByNamePinyinAndInitials) {
    const QList<FileItem> items = files("/d", {"Readme", "报告 2024.pdf", "项目资料", "zeta"});
    struct Case { QString typed; std::optional<int> row; };
    // Typed text matches from the start of a key: "xm" fits the initials "xmzl" and "xiangmu" the
    // pinyin of row 2. "rm" finds nothing, since the ASCII name "Readme" has no initials. Empty
    // text selects no row.
    const Case cases[] = {
        {"x", 2}, {"xm", 2}, {"xiangmu", 2}, {"xmzl", 2}, {"re", 0}, {"rm", std::nullopt},
        {"bg2", 1}, {"baogao2", 1}, {"报告", 1}, {"q", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh cache for each case keeps a match from depending on keys stored by an earlier
        // one.
        NameKeyCache cache;
        EXPECT_EQ(typeSelectRow(c.typed, items, cache, std::nullopt, true), c.row) << c.typed.toStdString();
    }
}

TEST(TypeSelect, RepeatedLetterCycles) {
    const QList<FileItem> items = files("/d", {"apple", "banana", "berry", "blue"});
    NameKeyCache cache;
    struct Case { QString typed; std::optional<int> current, row; };
    // A run of one letter moves a single step through the names with that letter, however long the
    // run: "bbb" from row 1 gives 2, and "bb" from row 3 wraps to 1. Without a current row it
    // starts at the first match. Mixed letters such as "ber" are an ordinary prefix.
    const Case cases[] = {
        {"bb", 2, 3}, {"bb", 3, 1}, {"bb", std::nullopt, 1}, {"ab", std::nullopt, std::nullopt},
        {"c", std::nullopt, std::nullopt}, {"ber", std::nullopt, 2}, {"bbb", 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typeSelectRow(c.typed, items, cache, c.current, true), c.row) << c.typed.toStdString();
}

TEST(TypeSelect, WithoutStoringNonAsciiMatchesByLowerCaseOnly) {
    const QList<FileItem> items = files("/d", {"项目资料"});
    NameKeyCache cache;
    // With storing off, a name outside ASCII gets no pinyin or initials, so "xm" misses and the
    // cache stays empty. The storing lookup has to come last, because it leaves an entry behind.
    EXPECT_EQ(typeSelectRow("xm", items, cache, std::nullopt, false), std::nullopt);
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(typeSelectRow("项", items, cache, std::nullopt, false), 0);
    EXPECT_EQ(typeSelectRow("xm", items, cache, std::nullopt, true), 0);
    EXPECT_EQ(cache.count(), 1);
}

TEST(TypeSelect, KeyFilter) {
    struct Case { QString chars; Qt::KeyboardModifiers mods; bool space; bool function; std::optional<QString> out; };
    // Shift and the keypad flag let a character through, while Control, Alt and Meta block it. A
    // space passes only with the space flag set. "ab" is refused, yet "e" with a combining accent
    // passes: two code units, but one visible character.
    const Case cases[] = {
        {"a", Qt::NoModifier, false, false, QString("a")},
        {"A", Qt::ShiftModifier, false, false, QString("A")},
        {"a", Qt::ControlModifier, false, false, std::nullopt},
        {"a", Qt::AltModifier, false, false, std::nullopt},
        {"a", Qt::MetaModifier, false, false, std::nullopt},
        {" ", Qt::NoModifier, false, false, std::nullopt},
        {" ", Qt::NoModifier, true, false, QString(" ")},
        {"\t", Qt::NoModifier, true, false, std::nullopt},
        {"\x7f", Qt::NoModifier, true, false, std::nullopt},
        {QString(QChar(0xF700)), Qt::NoModifier, false, false, std::nullopt},
        {"x", Qt::NoModifier, false, true, std::nullopt},
        {"ab", Qt::NoModifier, false, false, std::nullopt},
        {"", Qt::NoModifier, false, false, std::nullopt},
        {"-", Qt::NoModifier, false, false, QString("-")},
        {"+", Qt::KeypadModifier, false, false, QString("+")},
        {"项", Qt::NoModifier, false, false, QString("项")},
        {"e\u0301", Qt::NoModifier, false, false, QString("e\u0301")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typeSelectText(c.chars, c.mods, c.space, c.function), c.out) << c.chars.toStdString();
}

TEST(NameKeyCache, StaleEntriesAndMissingCount) {
    QList<FileItem> items = files("/d", {"项目", "报告", "plain"});
    NameKeyCache cache;
    // Only the two Chinese names count as missing; "plain" is ASCII and needs no stored keys.
    EXPECT_EQ(cache.missingCount(items, 200), 2);
    EXPECT_EQ(cache.missingCount(items, 0), 1);  // stops at limit + 1
    cache.store({{items[0].url, NameKeys(items[0].name)}});
    EXPECT_EQ(cache.missingCount(items, 200), 1);
    items[0].name = "资料";  // renamed in place: same path, new name
    // The entry still sits under the same URL, but its keys belong to the former name. The lookup
    // must treat it as absent, which brings the missing count back to 2.
    EXPECT_FALSE(cache.cachedKeys(items[0]));
    EXPECT_EQ(cache.missingCount(items, 200), 2);
}

TEST(NameKeyCache, BoundedSize) {
    NameKeyCache cache;
    QVector<std::pair<QByteArray, NameKeys>> batch;
    for (int i = 0; i < NameKeyCache::kCapacity; ++i) batch.push_back({QByteArray::number(i), NameKeys()});
    cache.store(batch);
    EXPECT_EQ(cache.count(), NameKeyCache::kCapacity);
    // Going past the capacity drops the whole content instead of one entry, so only the new one
    // remains.
    cache.store({{"one more", NameKeys()}});
    EXPECT_EQ(cache.count(), 1);
}

// A warm-up belongs to the generation taken when it was scheduled. Whichever
// of two warm-ups starts first, the older one stores nothing.
TEST(NameKeyCache, OldWarmupStoresNothingInEitherStartOrder) {
    const QList<FileItem> oldItems = files("/old", {"旧文件", "旧资料"});
    const QList<FileItem> newItems = files("/new", {"项目资料", "报告"});
    for (bool newerRunsFirst : {true, false}) {
        NameKeyCache cache;
        const long long older = cache.beginWarmup();
        // Taking a second generation makes the first one stale before either warm-up has run.
        const long long newer = cache.beginWarmup();
        bool olderDone, newerDone;
        if (newerRunsFirst) {
            newerDone = cache.warm(newItems, newer);
            olderDone = cache.warm(oldItems, older);
        } else {
            olderDone = cache.warm(oldItems, older);
            newerDone = cache.warm(newItems, newer);
        }
        EXPECT_FALSE(olderDone);
        EXPECT_TRUE(newerDone);
        EXPECT_FALSE(cache.cachedKeys(oldItems[0]));
        // An assertion, since the next line dereferences the result.
        ASSERT_TRUE(cache.cachedKeys(newItems[0]));
        EXPECT_EQ(cache.cachedKeys(newItems[0])->initials, "xmzl");
        EXPECT_EQ(cache.generation(), newer);  // the warm-ups never raised it
    }
}

TEST(ListDiff, Cases) {
    const QList<FileItem> a = files("/d", {"a", "b", "c"});
    QList<FileItem> sized = a;
    sized[1].size = 9;
    QList<FileItem> added = a;
    added << file("/d", "d");
    // The same items in another order need a reload, because a rows difference can only name
    // positions whose content changed.
    QList<FileItem> swapped = {a[1], a[0], a[2]};
    EXPECT_EQ(ListDiff::between(a, sized), (ListDiff{ListDiff::Kind::rows, {1}}));
    EXPECT_EQ(ListDiff::between(a, a), ListDiff{});
    EXPECT_EQ(ListDiff::between(a, QList<FileItem>(a)), ListDiff{});
    EXPECT_EQ(ListDiff::between(a, added).kind, ListDiff::Kind::reload);
    EXPECT_EQ(ListDiff::between(a, swapped).kind, ListDiff::Kind::reload);
}

TEST(RenameRules, BaseNameAndExtensionChange) {
    struct Base { QString name; bool dir; int length; };
    // The length ends before the last dot, so "report.final.pdf" gives 12. A leading dot starts no
    // extension, and a folder name counts whole. Lengths are in QString units, not bytes: "报告.pdf"
    // gives 2.
    const Base bases[] = {{"report.final.pdf", false, 12}, {"photos.2024", true, 11}, {".hidden", false, 7},
                          {".bashrc", false, 7},           {"Makefile", false, 8},   {"报告.pdf", false, 2}};
    for (const Base& b : bases) EXPECT_EQ(baseNameLength(b.name, b.dir), b.length) << b.name.toStdString();

    using P = std::optional<std::pair<QString, QString>>;
    struct Change { QString from, to; bool dir; P out; };
    // The pair holds the old and new extension without the dot, with an empty string where there
    // is none. A change of case only, or any change to a folder, reports nothing.
    const Change changes[] = {
        {"a.PDF", "a.pdf", false, std::nullopt},
        {"a.pdf", "a", false, P{{"pdf", ""}}},
        {"notes", "notes.md", false, P{{"", "md"}}},
        {"report.pdf", "report.txt", false, P{{"pdf", "txt"}}},
        {"a.b", "a.c", true, std::nullopt},
    };
    for (const Change& c : changes) EXPECT_EQ(extensionChange(c.from, c.to, c.dir), c.out) << c.from.toStdString();
}
