// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-computer session: which source answers, and what it says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "common/loctext.h"
#include "search/metasession.h"
#include "waiting.h"

using namespace brindlex;

namespace {

// Collects what a session reports until it says it is done. Results arrive through a callback in
// one or more batches, so paths are gathered in a set, which ignores order and repeats, and the
// done flag stays true once any batch has set it. The test builds a small tree, limits the sources
// to a walk of it, and checks first a search by words and then one by filters alone.
struct Answer {
    QSet<QByteArray> paths;
    bool done = false;
};

// Runs one search to its end and returns everything it found. The callback writes to the local
// answer by reference, so the wait has to come before the return.
Answer ask(MetaSearchSources sources, const QStringList& words, const SearchFilters& filters = {}) {
    auto session = makeMetaSearchSession(std::move(sources));
    Answer a;
    SpotlightQuery q;
    q.words = words;
    q.filters = filters;
    session->start(q, 100, [&](QList<QByteArray> paths, bool done) {
        for (const auto& p : paths) a.paths.insert(p);
        a.done = a.done || done;
    });
    // EXPECT is used because the fatal ASSERT macros work only in functions that return void.
    EXPECT_TRUE(testsupport::waitUntil([&] { return a.done; }, 10000));
    EXPECT_TRUE(session->stopped()) << "a session ends after its last batch";
    return a;
}

}  // namespace

TEST(MetaSearchSession, TheWalkAnswersWhenNothingElseCan) {
    QTemporaryDir tmp;
    const QByteArray root = QFile::encodeName(tmp.path());
    ::mkdir((root + "/sub").constData(), 0755);
    ::close(::open((root + "/sub/annual report.txt").constData(), O_CREAT | O_WRONLY, 0644));
    ::close(::open((root + "/other.txt").constData(), O_CREAT | O_WRONLY, 0644));
    MetaSearchSources sources;
    sources.walkRoot = root;
    // With these two sources switched off, the walk of the temporary folder is the one left to
    // answer.
    sources.useLocate = false;
    sources.useTracker = false;

    auto session = makeMetaSearchSession(sources);
    bool done = false;
    QSet<QByteArray> got;
    SpotlightQuery q;
    // The words differ from the file name in case and order, yet both must match; "other.txt"
    // contains neither.
    q.words = {QStringLiteral("REPORT"), QStringLiteral("annual")};
    session->start(q, 100, [&](QList<QByteArray> paths, bool last) {
        for (const auto& p : paths) got.insert(p);
        done = done || last;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 10000));
    EXPECT_EQ(got, (QSet<QByteArray>{root + "/sub/annual report.txt"}));
    EXPECT_TRUE(session->namesOnly()) << "no source looked inside files";
    EXPECT_EQ(session->answeredSources(), QStringList{Lq("文件名：逐个查看个人文件夹")});
    EXPECT_EQ(session->totalAvailable(), 1);

    // Filters without words: the walk serves them, whatever else there is.
    sources.useLocate = true;
    // Only "sub" fits: it is a folder made moments ago, the two files are of the wrong kind, and
    // the root of the walk is not reported itself.
    const Answer folders = ask(sources, {}, {SearchKind::folder, SearchAge::today, std::nullopt});
    EXPECT_EQ(folders.paths, (QSet<QByteArray>{root + "/sub"}));
    EXPECT_TRUE(metaSearchIntro(sources).contains(metaSearchAvailableSources(sources).first()));
}
