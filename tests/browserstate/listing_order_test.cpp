// SPDX-License-Identifier: GPL-3.0-or-later
// The one listing order: folders first except for date keys, natural and
// case-insensitive names, ties by name, and the bulk sort agreeing with the
// pairwise comparator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include <QLocale>
#include <QSet>

#include "browserstate/listingorder.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

QList<FileItem> sorted(QList<FileItem> items, SortKey key, bool asc) {
    sortListing(items, key, asc);
    return items;
}

// The bulk sort of `items` (whose urls are their listing positions) agrees
// with the comparator, keeps ties in listing order and sorts a list of its
// own in place alike.
void expectBulkSortAgrees(const QList<FileItem>& items, SortKey key, bool asc) {
    const QList<FileItem> out = sorted(items, key, asc);
    ASSERT_EQ(out.size(), items.size());
    QSet<QByteArray> seen;
    for (int i = 0; i < out.size(); ++i) {
        seen.insert(out[i].url);
        if (i == 0) continue;
        ASSERT_FALSE(listingOrder(out[i], out[i - 1], key, asc))
            << "at " << i << " key " << rawValue(key).toStdString() << " asc " << asc << ": "
            << out[i - 1].name.toStdString() << " / " << out[i].name.toStdString();
        // Items that tie keep their listing order.
        if (!listingOrder(out[i - 1], out[i], key, asc)) {
            ASSERT_LT(out[i - 1].url.toInt(), out[i].url.toInt()) << "tie at " << i;
        }
    }
    ASSERT_EQ(seen.size(), items.size()) << "every item exactly once";
    // A list of its own is sorted in place: the same order, every item
    // once, nothing left moved-from.
    QList<FileItem> own = items;
    own.detach();
    sortListing(own, key, asc);
    ASSERT_EQ(own, out) << "key " << rawValue(key).toStdString() << " asc " << asc;
}

}  // namespace

TEST(ListingOrder, NamesInNaturalCaseInsensitiveOrder) {
    QList<FileItem> items = {file("/t", "file10"), file("/t", "File2"), file("/t", "file1"), file("/t", "apple")};
    EXPECT_EQ(names(sorted(items, SortKey::name, true)), (QStringList{"apple", "file1", "File2", "file10"}));
    EXPECT_EQ(names(sorted(items, SortKey::name, false)), (QStringList{"file10", "File2", "file1", "apple"}));
    EXPECT_TRUE(listingOrder(file("/t", "file2"), file("/t", "file10"), SortKey::name, true));
    EXPECT_FALSE(listingOrder(file("/t", "file10"), file("/t", "file2"), SortKey::name, true));
}

// Items shown by another name (applications by their Names) sort by it.
TEST(ListingOrder, ItemsSortByTheNameTheyShow) {
    FileItem zed = file("/t", "a-zed.desktop");
    zed.setDisplayName("Zed");
    FileItem beta = file("/t", "z-beta.desktop");
    beta.setDisplayName("Beta");
    const QList<FileItem> items = {zed, file("/t", "m.cache"), beta};
    EXPECT_EQ(names(sorted(items, SortKey::name, true)), (QStringList{"z-beta.desktop", "m.cache", "a-zed.desktop"}));
    EXPECT_TRUE(listingOrder(beta, zed, SortKey::name, true));
}

TEST(ListingOrder, FoldersFirstExceptForDateKeys) {
    FileItem dir = folder("/t", "zeta");
    dir.modified = dir.created = dir.added = secondsAgo(100);
    FileItem newer = file("/t", "alpha", 5, 10);
    FileItem older = file("/t", "beta", 5, 1000);
    const QList<FileItem> items = {newer, dir, older};
    struct Case {
        SortKey key;
        bool asc;
        QStringList expected;
    } cases[] = {
        {SortKey::name, true, {"zeta", "alpha", "beta"}},
        {SortKey::name, false, {"zeta", "beta", "alpha"}},
        {SortKey::size, true, {"zeta", "alpha", "beta"}},
        {SortKey::size, false, {"zeta", "beta", "alpha"}},
        {SortKey::kind, true, {"zeta", "alpha", "beta"}},
        {SortKey::modified, true, {"beta", "zeta", "alpha"}},
        {SortKey::modified, false, {"alpha", "zeta", "beta"}},
        {SortKey::date, true, {"beta", "zeta", "alpha"}},
        {SortKey::added, false, {"alpha", "zeta", "beta"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(sorted(items, c.key, c.asc)), c.expected) << rawValue(c.key).toStdString() << c.asc;
}

// In the Trash, Original Location sorts by where the items came from (the
// table's collation; folders whose names are not UTF-8 by their bytes) and
// Date Deleted by the deletion date, whatever the names say.
TEST(ListingOrder, TheTrashSortsByOriginAndDeletionDate) {
    const QByteArray trash = "/h/.local/share/Trash/files";
    auto trashed = [&](const QString& name, const QByteArray& originFolder, int deletedSecondsAgo) {
        FileItem it = file(trash, name);
        it.setTrashOrigin(originFolder + "/" + name.toUtf8());
        it.added = secondsAgo(deletedSecondsAgo);
        return it;
    };
    const QList<FileItem> items = {
        trashed("a", "/w/zeta", 50),        trashed("b", "/w/Beta", 10),
        trashed("c", "/w/alpha", 40),       trashed("d", "/w/caf\xe9", 30),
        trashed("e", "/w/caf\xe8", 20),     trashed("f", "/w/alpha", 60),
        trashed("g", "/w/folder10", 5),     trashed("h", "/w/folder9", 70),
    };
    struct Case {
        SortKey key;
        bool asc;
        QStringList expected;
    } cases[] = {
        {SortKey::location, true, {"c", "f", "b", "e", "d", "h", "g", "a"}},
        {SortKey::location, false, {"a", "g", "h", "d", "e", "b", "f", "c"}},
        {SortKey::added, true, {"h", "f", "a", "c", "d", "e", "b", "g"}},
        {SortKey::added, false, {"g", "b", "e", "d", "c", "a", "f", "h"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(sorted(items, c.key, c.asc)), c.expected) << rawValue(c.key).toStdString() << c.asc;
        // The pairwise comparator agrees with the bulk sort.
        QList<FileItem> copy = items;
        std::stable_sort(copy.begin(), copy.end(),
                         [&](const FileItem& x, const FileItem& y) { return listingOrder(x, y, c.key, c.asc); });
        EXPECT_EQ(names(copy), c.expected) << rawValue(c.key).toStdString() << c.asc << " (comparator)";
    }
    // Outside the Trash an item's location is its own folder.
    EXPECT_EQ(names(sorted({file("/p/b", "x"), file("/p/a", "y")}, SortKey::location, true)), (QStringList{"y", "x"}));
}

TEST(ListingOrder, SizeUsesMeasuredFolderSizesAndTiesByName) {
    FileItem small = folder("/t", "small");
    small.setFolderSize(10);
    FileItem unmeasured = folder("/t", "unmeasured");
    FileItem empty = folder("/t", "empty");
    empty.setFolderSize(-1);  // measured empty counts as 0
    FileItem big = folder("/t", "big");
    big.setFolderSize(1000);
    FileItem b = file("/t", "b", 7), a = file("/t", "a", 7);
    const auto out = names(sorted({big, b, small, a, unmeasured, empty}, SortKey::size, true));
    EXPECT_EQ(out, (QStringList{"empty", "unmeasured", "small", "big", "a", "b"}));
}

TEST(ListingOrder, BulkSortAgreesWithComparator) {
    std::mt19937 rng(7);
    QList<FileItem> items;
    // Names whose keys end within a few bytes, or differ only late, too.
    const QStringList shortNames = {"a", "A", "b", "1", "2", "10", "\u00e4", "ab", "aB", "a b", "."};
    for (int i = 0; i < 25000; ++i) {
        const bool dir = rng() % 5 == 0;
        const QString shortName = rng() % 6 == 0 ? shortNames[static_cast<qsizetype>(rng() % shortNames.size())] : QString();
        FileItem it = dir ? folder("/t", shortName.isEmpty() ? QString("dir%1").arg(rng() % 500) : shortName)
                          : file("/t", shortName.isEmpty() ? QString("File %1.txt").arg(rng() % 3000) : shortName,
                                 rng() % 50, rng() % 90);
        it.kind = QString("K%1").arg(rng() % 4);
        it.url = QByteArray::number(i);  // the listing position: names repeat, so many items tie
        items.append(it);
    }
    for (SortKey key : {SortKey::name, SortKey::size, SortKey::kind, SortKey::modified})
        for (bool asc : {true, false}) expectBulkSortAgrees(items, key, asc);
    // The shared list the caller holds is left as it was.
    QList<FileItem> before = items;
    before.detach();
    (void)sorted(items, SortKey::name, true);
    EXPECT_EQ(items, before);
}

// Names that all begin alike (a camera's pictures, numbered entries): the
// sort tells them apart after the bytes every key shares, and a name that is
// that beginning alone, or ends just after it, still sorts first.
TEST(ListingOrder, NamesThatAllBeginAlikeSortLikeTheComparator) {
    std::mt19937 rng(11);
    const QStringList endings = {"", "0", "1", "01", "001", "10", "2", "9", "99 (2)", "1.jpg", "1.JPG", "a", "A", "b b",
                                 " 1", "\u00e9", "\u00e9t\u00e9 12345678901234567890"};
    for (const QString& prefix : {QStringLiteral("IMG_"), QStringLiteral("Entry "), QStringLiteral("x")}) {
        QList<FileItem> items;
        for (int i = 0; i < 20000; ++i) {
            const QString ending = rng() % 3 == 0 ? endings[static_cast<qsizetype>(rng() % endings.size())]
                                                  : QString::number(rng() % 5000) + QString(rng() % 2 ? " " : "") +
                                                        QString::number(rng() % 40);
            // Letter case of the shared beginning varies too: the keys still share it.
            const QString name = (rng() % 4 == 0 ? prefix.toLower() : prefix) + ending;
            FileItem it = rng() % 7 == 0 ? folder("/t", name) : file("/t", name, rng() % 50, rng() % 90);
            it.url = QByteArray::number(i);
            items.append(it);
        }
        for (bool asc : {true, false}) expectBulkSortAgrees(items, SortKey::name, asc);
    }
}

// Kind texts that collate alike but are spelt differently must not break the
// order: they tie by name like identical texts, so "equally placed" stays
// transitive (a sort with a broken order may run past its range).
TEST(ListingOrder, KindsThatCollateAlikeTieByName) {
    ASSERT_EQ(makeNameCollator().compare("PNG 文件", "png 文件"), 0) << "fixture: the two kinds collate alike";
    FileItem upperB = file("/t", "b"), lowerA = file("/t", "a"), upperA = file("/t", "a2");
    upperB.kind = "PNG 文件";
    lowerA.kind = "png 文件";
    upperA.kind = "PNG 文件";
    const QList<FileItem> items = {upperB, lowerA, upperA};
    EXPECT_TRUE(listingOrder(lowerA, upperB, SortKey::kind, true));
    for (bool asc : {true, false}) {
        for (const FileItem& x : items)
            for (const FileItem& y : items)
                for (const FileItem& z : items) {
                    auto tie = [&](const FileItem& p, const FileItem& q) {
                        return !listingOrder(p, q, SortKey::kind, asc) && !listingOrder(q, p, SortKey::kind, asc);
                    };
                    if (tie(x, y) && tie(y, z)) {
                        EXPECT_TRUE(tie(x, z)) << x.name.toStdString() << " " << z.name.toStdString();
                    }
                    if (listingOrder(x, y, SortKey::kind, asc) && listingOrder(y, z, SortKey::kind, asc)) {
                        EXPECT_TRUE(listingOrder(x, z, SortKey::kind, asc));
                    }
                }
    }
    EXPECT_EQ(names(sorted(items, SortKey::kind, true)), (QStringList{"a", "a2", "b"}));
    EXPECT_EQ(names(sorted(items, SortKey::kind, false)), (QStringList{"b", "a2", "a"}));
}

// The bulk sort makes its keys without QCollator: they must order texts as
// the collator compares them, in locales whose rules differ from English
// (letters after z, ignored case but kept accents, numbers, composed and
// decomposed letters, the replacement character of a name that is not UTF-8).
TEST(ListingOrder, SortKeysOrderLikeTheCollator) {
    const QStringList texts = {
        "file2", "File10", "file10", "file02", "file 2", "a", "A", "\u00e1", "a\u0301", "b", "\u00c6ble", "aeble",
        "\u00c4hre", "ahre", "zebra", "\u00d8l", "ol", "\u00df", "ss", "\u9879\u76ee", "\u6587\u4ef6",
        "\uff46\uff55\uff4c\uff4c", "full", "-dash", "dash", "_x", ".hidden", "hidden", "10 items", "9 items", "",
        " ", "\ufffd", "caf\ufffd", "caf\u00e9", "\ufb01le", "file", "\u0131", "I", "i", "x.txt", "x.TXT",
        "x (1).txt", "x (10).txt", "x (2).txt", "\U0001F600", "\u65e5\u672c", "\u306b\u307b\u3093",
        "\u30cb\u30db\u30f3"};
    const QLocale previous;
    for (const char* name : {"en_US", "de_DE", "sv_SE", "zh_CN", "ja_JP", "tr_TR"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const QCollator collator = makeNameCollator();
        platform::NameCollator keys(nameCollationSettings());
        std::vector<std::vector<char>> made;
        for (const QString& t : texts) {
            made.emplace_back();
            keys.appendKey({reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size())},
                           made.back());
        }
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        for (qsizetype a = 0; a < texts.size(); ++a)
            for (qsizetype b = 0; b < texts.size(); ++b)
                EXPECT_EQ(sign(std::strcmp(made[a].data(), made[b].data())), sign(collator.compare(texts[a], texts[b])))
                    << name << ": \"" << texts[a].toStdString() << "\" and \"" << texts[b].toStdString() << "\"";
    }
    QLocale::setDefault(previous);
}

// The run sorter merges through a buffer of about half the length: every
// count of runs, a short last run and a list shorter than one run must give
// std::stable_sort's order (ties keep their places).
TEST(ListingOrder, RunsMergeLikeAStableSortForEveryRunCount) {
    std::mt19937 rng(11);
    struct Case {
        std::size_t length;
        std::size_t chunk;
    };
    const Case cases[] = {{1000, 1000}, {1000, 2000}, {1000, 500}, {1000, 334}, {1000, 250}, {1000, 200},
                          {1000, 167}, {1000, 143}, {1000, 125}, {1000, 112}, {999, 100},  {7, 1}};
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> v(c.length);  // (key, original position)
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = {static_cast<int>(rng() % 40), static_cast<int>(i)};
        auto expected = v;
        const auto byKey = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; };
        std::stable_sort(expected.begin(), expected.end(), byKey);
        sortInRuns(v, c.chunk, byKey);
        EXPECT_EQ(v, expected) << c.length << " in runs of " << c.chunk;
    }
}
