// SPDX-License-Identifier: GPL-3.0-or-later
// The order of results: merging a sorted batch, and large sorts off the
// main thread.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QThread>

#include "search/resultorder.h"
#include "waiting.h"

using namespace brindlex;

namespace {
FileItem item(const QByteArray& folder, const QString& name, qint64 size = 0) {
    FileItem i;
    i.url = folder + "/" + name.toUtf8();
    i.name = name;
    i.size = size;
    return i;
}
QList<QByteArray> urls(const QList<FileItem>& items) {
    QList<QByteArray> out;
    for (const auto& i : items) out.append(i.url);
    return out;
}
}  // namespace

TEST(ResultOrder, MergeKeepsTheExistingItemFirstOnATie) {
    // Equal by size and name, told apart only by the path: an existing copy
    // and an incoming equal one (same url) keep the existing first.
    FileItem a = item("/x", "same", 5);
    FileItem b = item("/x", "same", 5);
    b.kind = QStringLiteral("incoming");
    const auto merged = mergeSortedResults({a}, {b}, SortKey::size, true);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_TRUE(merged[0].kind.isEmpty()) << "the existing item stays first";
    EXPECT_EQ(merged[1].kind, "incoming");

    const QList<FileItem> existing = {item("/a", "a"), item("/a", "c"), item("/a", "e")};
    const QList<FileItem> incoming = {item("/a", "b"), item("/a", "d"), item("/a", "f")};
    EXPECT_EQ(urls(mergeSortedResults(existing, incoming, SortKey::name, true)),
              (QList<QByteArray>{"/a/a", "/a/b", "/a/c", "/a/d", "/a/e", "/a/f"}));
    EXPECT_EQ(urls(mergeSortedResults({}, incoming, SortKey::name, true)), urls(incoming));
    EXPECT_EQ(urls(mergeSortedResults(existing, {}, SortKey::name, true)), urls(existing));
}

TEST(ResultOrder, LargeListsSortOffTheMainThreadInTheSameOrder) {
    QList<FileItem> items;
    QRandomGenerator rng(7);
    for (int i = 0; i < 800; ++i)
        items.append(item("/d" + QByteArray::number(rng.bounded(20)), QString::number(rng.bounded(300)), rng.bounded(50)));
    QList<FileItem> expected = items;
    sortResults(expected, SortKey::size, false);

    bool called = false;
    QList<FileItem> got;
    sortedResults(items, SortKey::size, false, [&](QList<FileItem> sorted) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        called = true;
        got = std::move(sorted);
    });
    EXPECT_FALSE(called) << "800 items are not sorted on the calling thread";
    ASSERT_TRUE(testsupport::waitUntil([&] { return called; }, 5000));
    EXPECT_EQ(urls(got), urls(expected));

    // Below 500 items, and with no key, the answer comes at once.
    called = false;
    sortedResults(items.mid(0, 499), SortKey::name, true, [&](QList<FileItem>) { called = true; });
    EXPECT_TRUE(called);
    called = false;
    sortedResults(items, std::nullopt, true, [&](QList<FileItem> same) {
        called = true;
        EXPECT_EQ(urls(same), urls(items)) << "no key keeps the relevance order";
    });
    EXPECT_TRUE(called);
}
