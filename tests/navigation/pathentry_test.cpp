// SPDX-License-Identifier: GPL-3.0-or-later
// Completions on a temporary tree: matching without case and marks, name
// order with numbers, hidden rules, the limit, the listing cache on a test
// clock, the highlight, commit, and an older slow listing that is never
// applied over a newer one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include "navigation/crumbs.h"
#include "navigation/pathentry.h"
#include "support.h"

using namespace brindlex;
using namespace std::chrono_literals;

namespace {

QStringList namesOf(const QList<PathCompletion>& list) {
    QStringList out;
    for (const PathCompletion& c : list) out.append(c.name);
    return out;
}

// What a commit hands back, waited for (typed text is resolved on the pool).
PathResolution committed(PathEntryModel& model, const std::optional<PathCompletion>& chosen = std::nullopt) {
    // Stays empty until the callback runs, which tells "no answer yet" apart from any answer,
    // including one that resolves to nothing.
    std::optional<PathResolution> got;
    model.commit(chosen, [&got](const PathResolution& r) { got = r; });
    if (!bxtest::waitUntil([&] { return got.has_value(); })) {
        // The callback writes to a local variable by reference. Dropping the commit before
        // returning keeps a late answer from writing to a stack frame that is gone.
        model.abandonCommit();
        ADD_FAILURE() << "the commit never answered";
        return PathResolution::nothing();
    }
    return *got;
}

// Works on real folders in a temporary tree. A listing stays cached for two seconds, so a test
// builds its whole tree before the first completion; a folder added later could be missing from
// the results.
class Completions : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // The canonical path has no symbolic links in it, so expected urls can be built by appending
    // to it. It is declared after tmp because members are initialised in that order.
    QByteArray root = QFile::encodeName(QDir(tmp.path()).canonicalPath());
    DirectoryNameCache cache;

    // Missing parents are made too, so "sub/inner" creates both folders. A failed assertion leaves
    // this helper but not the test that called it.
    void mk(const QString& rel) { ASSERT_TRUE(QDir().mkpath(QFile::decodeName(root) + "/" + rel)); }
    void touch(const QString& rel) {
        QFile f(QFile::decodeName(root) + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Relative text is completed against root. No home folder is passed, so cases with a tilde
    // call pathCompletions directly.
    QStringList complete(const QString& text, bool hidden = false, int limit = 8) {
        return namesOf(pathCompletions(text, root, std::nullopt, hidden, limit, cache));
    }
};

}  // namespace

// The names differ in case, accents, numbers and leading dots, so that one tree serves all the
// cases below.
TEST_F(Completions, MatchingOrderAndHiddenRules) {
    for (const char* d : {"Documents", "DOCS", "MyDocs", "\u00c9lan", "resume", "Folder 10", "Folder 2", ".hidden",
                          ".hiddenToo", "Do it", "sub/inner"})
        mk(d);
    // Both files match a prefix typed below, "doc" and "Folder", and must still be left out
    // because completions offer folders.
    touch("docfile");
    touch("Folder 3");
    // A link that leads to a folder counts as a folder, which is why doclink is expected next to
    // the real ones.
    ASSERT_EQ(::symlink((root + "/sub").constData(), (root + "/doclink").constData()), 0);
    // Matching is by prefix: "doc" does not find MyDocs. Typing a dot brings out hidden folders
    // even when they are not shown, and "./" lists everything where empty text lists nothing.
    // Leading white space is dropped but a trailing space counts: "Do " finds "Do it" and not
    // Documents. With hidden folders shown, the limit of eight cuts off Folder 10 and MyDocs.
    struct Case {
        QString text;
        bool showHidden;
        QStringList expected;
    } cases[] = {
        {"doc", false, {"doclink", "DOCS", "Documents"}},
        {"el", false, {"\u00c9lan"}},
        {"\u00c9L", false, {"\u00c9lan"}},
        {"r\u00e9su", false, {"resume"}},
        {"Folder", false, {"Folder 2", "Folder 10"}},
        {".hid", false, {".hidden", ".hiddenToo"}},
        {"", false, {}},
        {"./", false, {"Do it", "doclink", "DOCS", "Documents", "\u00c9lan", "Folder 2", "Folder 10", "MyDocs"}},
        {"./", true, {".hidden", ".hiddenToo", "Do it", "doclink", "DOCS", "Documents", "\u00c9lan", "Folder 2"}},
        {"  \nDo ", false, {"Do it"}},
        {"   ", false, {}},
        {"sub/", false, {"inner"}},
        {"./sub/in", false, {"inner"}},
        {"nothing/", false, {}},
    };
    // Joined into one string, a mismatch prints as readable text.
    for (const Case& c : cases)
        EXPECT_EQ(complete(c.text, c.showHidden).join('|').toStdString(), c.expected.join('|').toStdString())
            << c.text.toStdString();
    // The input keeps the parent as it was typed and adds the full name and a slash, ready for
    // typing on. The url is the absolute path without the final slash.
    const auto input = pathCompletions("./sub/in", root, std::nullopt, false, 8, cache);
    ASSERT_EQ(input.size(), 1);
    EXPECT_EQ(input[0].input, QString("./sub/inner/"));
    EXPECT_EQ(input[0].url, root + "/sub/inner");
}

TEST_F(Completions, TildeDotsAndTheLimit) {
    for (int i = 1; i <= 20; ++i) mk(QString("base/f%1").arg(i));
    mk("sibling");
    const QByteArray base = root + "/base";
    // Numbers compare by value, so f2 comes before f10 and the limit keeps f1 to f8. Plain text
    // order would have kept f1 and f10 to f16.
    auto got = pathCompletions("f", base, std::nullopt, false, 8, cache);
    EXPECT_EQ(namesOf(got), QStringList({"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"}));
    // Root plays the home folder here. A lone "~" lists the home folder's children, and the input
    // keeps the tilde instead of spelling out the path.
    got = pathCompletions("~", base, root, false, 8, cache);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got[0].input, QString("~/base/"));
    // A lone ".." lists the parent's children, among them the folder one came from.
    got = pathCompletions("..", base, std::nullopt, false, 8, cache);
    EXPECT_EQ(namesOf(got), QStringList({"base", "sibling"}));
    EXPECT_EQ(got[1].input, QString("../sibling/"));
    // A lone "." acts like "./", and the missing slash is added to the input.
    got = pathCompletions(".", base, std::nullopt, false, 1, cache);
    EXPECT_EQ(got[0].input, QString("./f1/"));
}

TEST(DirectoryNameCacheTest, ListsOncePerTwoSecondsPerFolderAndFlag) {
    std::atomic<int> calls{0};
    // The cache reads this variable by reference through its clock function, so adding to it moves
    // the cache's time without waiting.
    auto now = std::chrono::steady_clock::time_point{};
    DirectoryNameCache cache(
        [&](const QByteArray& f, bool) {
            ++calls;
            return NameListing::of(f, {{"x", DT_DIR}});
        },
        DirectoryNameCache::defaultIsFolder(), [&] { return now; });
    cache.urls("/a", false);
    // One millisecond short of expiry. This read does not renew the entry: the next one, 2000 ms
    // after the listing but 1 ms after this read, lists again.
    now += 1999ms;
    cache.urls("/a/", false);
    EXPECT_EQ(calls, 1) << "the same folder, standardised, within two seconds";
    now += 1ms;
    cache.urls("/a", false);
    EXPECT_EQ(calls, 2) << "two seconds later it is listed again";
    cache.urls("/a", true);
    EXPECT_EQ(calls, 3) << "the other hidden flag";
    // This is call four and drops the entry for "/a", so asking for "/a" again is call five
    // although the clock has not moved.
    cache.urls("/b", true);
    cache.urls("/a", true);
    EXPECT_EQ(calls, 5) << "one entry only: another folder replaced it";
}

// The type reported with a name settles most cases without a look at the file itself, which
// matters on slow file systems.
TEST(DirectoryNameCacheTest, OnlyLinksAndUnknownTypesAreExamined) {
    std::atomic<int> tests{0};
    DirectoryNameCache cache(
        [&](const QByteArray&, bool) {
            return NameListing::of("/t", {{"file", DT_REG}, {"dir", DT_DIR}, {"unknown", DT_UNKNOWN}, {"fifo", DT_FIFO}});
        },
                             [&](const NameEntry& e) {
                                 // Runs for "dir" and "unknown". The second is then refused, as
                                 // its type is not DT_DIR, which leaves one completion.
                                 ++tests;
                                 return e.type == DT_DIR;
                             });
    const auto got = pathCompletions("/t/", "/", std::nullopt, false, 8, cache);
    EXPECT_EQ(namesOf(got), QStringList({"dir"}));
    EXPECT_EQ(tests, 2) << "files and FIFOs drop out before any test";
}

// Completions can come from a scan of all names or from a walk over a ranked order. The cases run
// first on the unranked listing, then on the same listing once ranked, and must give equal
// results.
TEST(RankedListing, WalksTheOrderOfTheScanOfEveryMatch) {
    // A fixed clock, so that the listing ranked below is the one served.
    const auto now = std::chrono::steady_clock::time_point{};
    // The names run from a00 to a39; the zero padding makes text order and number order the same.
    std::vector<std::string> links;
    for (int i = 0; i < 40; ++i) links.push_back(QString("a%1").arg(i, 2, 10, QChar('0')).toStdString());
    DirectoryNameCache cache(
        [&](const QByteArray& folder, bool) {
            NameListing l = NameListing::of(
                folder, {{"Documents", DT_DIR}, {"DOCS", DT_DIR}, {"MyDocs", DT_DIR}, {"docfile", DT_REG},
                         {"Folder 10", DT_DIR}, {"Folder 2", DT_DIR}, {"\xc3\xa9t\xc3\xa9", DT_DIR}, {"ete", DT_DIR},
                         {"Ete", DT_DIR}, {"e\xcc\x81te", DT_DIR}, {"caf\xff", DT_DIR}, {"cafe", DT_UNKNOWN},
                         {"cafeteria", DT_LNK}, {"caf dead", DT_LNK}});
            // Links of which only the last ten lead to folders: the first
            // window of matches holds too few folders.
            platform::FolderNames more;
            for (const std::string& n : links) more.append(n.c_str(), n.size(), DT_LNK);
            platform::FolderNames joined;
            // A NameListing takes over a single FolderNames, so the fixed names and the links are
            // copied into one before it is built.
            for (qsizetype i = 0; i < l.size(); ++i)
                joined.append(l.name(i).data(), std::size_t(l.name(i).size()), l.type(i));
            for (std::size_t i = 0; i < more.size(); ++i) joined.append(more.name(i), more.length(i), more.types[i]);
            return NameListing(folder, std::move(joined));
        },
        [](const NameEntry& e) {
            // Stands in for looking at the disk. Folders pass, "caf dead" is a broken link, and
            // a00 to a29 lead nowhere: "a07" gives 7, below 30, so it is refused. Everything else
            // passes, including cafe with its unknown type.
            if (e.type == DT_DIR) return true;
            if (e.path.endsWith("dead")) return false;
            const QByteArray name = e.path.mid(e.path.lastIndexOf('/') + 1);
            return !(name.startsWith('a') && name.mid(1).toInt() < 30);
        },
        [&] { return now; });
    // The same visible word in two encodings: e1 has composed letters, e2 starts with an e
    // followed by a combining accent.
    const QString e1 = QString::fromUtf8("\xc3\xa9t\xc3\xa9"), e2 = QString::fromUtf8("e\xcc\x81te");
    struct Case {
        QString typed;
        QStringList expected;
    } cases[] = {
        {"doc", {"DOCS", "Documents"}},
        {"DOC", {"DOCS", "Documents"}},
        // With and without the mark, composed or not, in the views' order.
        {"ete", {e1, e2, "ete", "Ete"}},
        {e1, {e1, e2, "ete", "Ete"}},
        {"Folder", {"Folder 2", "Folder 10"}},
        {"caf", {"cafe", "cafeteria", QFile::decodeName("caf\xff")}},
        {"a", {"a30", "a31", "a32", "a33", "a34", "a35", "a36", "a37"}},
        {"my", {"MyDocs"}},
        {"zz", {}},
    };
    auto run = [&](const QString& typed) { return pathCompletions("/t/" + typed, "/", std::nullopt, false, 8, cache); };
    // The scan's results are kept whole, so the later comparison covers paths and input text as
    // well as names.
    std::vector<QList<PathCompletion>> scanned;
    for (const Case& c : cases) {
        scanned.push_back(run(c.typed));
        EXPECT_EQ(namesOf(scanned.back()).join('|').toStdString(), c.expected.join('|').toStdString())
            << c.typed.toStdString();
    }
    // The clock stands still, so this is the very listing the scans used. It must be unranked
    // here, or the results above would not have come from a scan.
    const DirectoryNameCache::Listing listing = cache.urls("/t", false);
    ASSERT_FALSE(listing->ranked());
    // Ranking changes the shared listing in place, and the next completions pick the order up
    // through the cache.
    listing->rank();
    ASSERT_TRUE(listing->ranked());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(run(cases[i].typed), scanned[i]) << "ranked: " << cases[i].typed.toStdString();
    // The byte 0xff is not valid UTF-8. The url must carry it unchanged or the folder could not be
    // opened, while the input holds it in decoded form.
    const auto bytes = run("caf");
    ASSERT_EQ(bytes.size(), 3);
    EXPECT_EQ(bytes[2].url, QByteArray("/t/caf\xff")) << "the path keeps the name's bytes";
    EXPECT_EQ(bytes[2].input, QString("/t/") + QFile::decodeName("caf\xff") + "/");
}

TEST(RankedListing, ManyMatchesInAnyListingOrder) {
    // Thousands of matches, listed in name order, in reverse (as some file
    // systems list the newest first) and shuffled; the first twenty are links
    // that lead nowhere, and two names differ only in case.
    std::vector<std::pair<std::string, unsigned char>> base;
    // "item 0" to "item 19" are links that the folder test below refuses, so the first acceptable
    // match is "item 20".
    for (int i = 0; i < 3000; ++i) base.emplace_back("item " + std::to_string(i), i < 20 ? DT_LNK : DT_DIR);
    // Differs from "item 25" only in case, which makes the two a tie in the name order.
    base.emplace_back("Item 25", DT_DIR);
    // A file that matches both typed prefixes and sorts close to the tie, yet must never be
    // offered.
    base.emplace_back("item 25 files", DT_REG);
    std::vector<std::pair<std::string, unsigned char>> reversed(base.rbegin(), base.rend()), shuffled = base;
    // A fixed seed repeats the same shuffle on every run with a given standard library.
    std::mt19937 random(17);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (const auto* names : {&base, &reversed, &shuffled}) {
        const auto now = std::chrono::steady_clock::time_point{};
        DirectoryNameCache cache(
            [&](const QByteArray& folder, bool) {
                platform::FolderNames n;
                for (const auto& [name, type] : *names) n.append(name.c_str(), name.size(), type);
                return NameListing(folder, std::move(n));
            },
            [](const NameEntry& e) { return e.type == DT_DIR; }, [&] { return now; });
        // "item": past the first window (too many links); "item 2": within
        // it, from more than a thousand matches.
        std::vector<QList<PathCompletion>> scanned;
        // "item 2" matches 2, 20 to 29, 200 to 299 and 2000 to 2999. Number 2 is one of the dead
        // links, so both prefixes lead to the same eight names: 20 to 24, the two spellings of 25,
        // then 26.
        for (const char* typed : {"/t/item", "/t/item 2"}) {
            scanned.push_back(pathCompletions(typed, "/", std::nullopt, false, 8, cache));
            const QStringList got = namesOf(scanned.back());
            ASSERT_EQ(got.size(), 8) << typed;
            EXPECT_EQ(got.mid(0, 5), QStringList({"item 20", "item 21", "item 22", "item 23", "item 24"})) << typed;
            // Either order of the tied names is accepted here. The comparisons after ranking are
            // stricter: the ranked walk must put them in the order the scan gave.
            EXPECT_TRUE(got[5] == "item 25" || got[5] == "Item 25") << typed;
            EXPECT_TRUE(got[6] == "item 25" || got[6] == "Item 25") << typed;
            EXPECT_NE(got[5], got[6]);
            EXPECT_EQ(got[7], "item 26") << typed;
        }
        cache.urls("/t", false)->rank();
        EXPECT_EQ(pathCompletions("/t/item", "/", std::nullopt, false, 8, cache), scanned[0])
            << "the scan and the ranked walk agree, ties included";
        EXPECT_EQ(pathCompletions("/t/item 2", "/", std::nullopt, false, 8, cache), scanned[1]);
    }
}

TEST(RankedListing, ALargeListingIsRankedInTheBackgroundOnce) {
    const auto now = std::chrono::steady_clock::time_point{};
    std::atomic<int> calls{0};
    DirectoryNameCache cache(
        [&](const QByteArray& folder, bool) {
            ++calls;
            platform::FolderNames names;
            // Counts down from rankFrom + 9 to 0, so the names arrive in reverse. Even numbers are
            // folders and odd ones files, which makes half of them folders.
            for (int i = DirectoryNameCache::rankFrom + 10; i-- > 0;) {
                const std::string n = "d" + std::to_string(i);
                names.append(n.c_str(), n.size(), i % 2 ? DT_REG : DT_DIR);
            }
            return NameListing(folder, std::move(names));
        },
        DirectoryNameCache::defaultIsFolder(), [&] { return now; });
    // The first request lists the folder and, as it holds more than rankFrom names, leaves the
    // ranking to the navigation pool. The answer itself may come from before or after the ranking.
    const auto first = pathCompletions("/big/d1", "/", std::nullopt, false, 8, cache);
    // Waits for the ranking task; without this the check for a ranked listing would race with it.
    navigationPool().waitForDone();
    const DirectoryNameCache::Listing listing = cache.urls("/big", false);
    ASSERT_TRUE(listing->ranked());
    EXPECT_EQ(listing->ranked()->size(), std::size_t(listing->size() / 2)) << "files are not ranked";
    EXPECT_EQ(pathCompletions("/big/d1", "/", std::nullopt, false, 8, cache), first);
    // "d1" itself is missing because odd numbers are files. After d18 the next even match in
    // number order is d100.
    EXPECT_EQ(namesOf(first), QStringList({"d10", "d12", "d14", "d16", "d18", "d100", "d102", "d104"}));
    // The clock never moves, so one listing served every request, and ranking did not read the
    // folder again.
    EXPECT_EQ(calls, 1);
}

namespace {

// A lister whose first call waits until released.
struct HeldLister {
    // Guards released. The lister runs on a pool thread while the test releases it from the main
    // thread.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    // Atomic because pool threads count up while the test thread polls it.
    std::atomic<int> calls{0};
    DirectoryNameCache::Lister lister() {
        // The function keeps a pointer to this object, so the object must outlive the cache and
        // any listing still running.
        return [this](const QByteArray& folder, bool) {
            // The old value is compared, so the first call alone waits; later calls go straight
            // through and can overtake it.
            if (calls++ == 0) {
                std::unique_lock<std::mutex> g(m);
                // The condition covers both a spurious wake-up and a release that happened before
                // the wait began.
                cv.wait(g, [&] { return released; });
            }
            return NameListing::of(folder, {{folder.endsWith("old") ? "OLD" : "NEW", DT_DIR}});
        };
    }
    void release() {
        std::lock_guard<std::mutex> g(m);
        released = true;
        cv.notify_all();
    }
};

}  // namespace

TEST(PathEntry, AnOlderListingHeldBackIsNeverApplied) {
    // Declared before the cache and the model so that it is destroyed after them.
    HeldLister held;
    auto cache = std::make_shared<DirectoryNameCache>(held.lister(), [](const NameEntry&) { return true; });
    PathEntryModel model("", "/", false, std::nullopt, cache);
    QSignalSpy changes(&model, &PathEntryModel::candidatesChanged);
    model.setText("/old/");
    model.refreshCompletions();
    // The first listing must have started before the text changes. Otherwise the request for
    // "/new/" could be the first call and be the one held back.
    ASSERT_TRUE(bxtest::waitUntil([&] { return held.calls == 1; }));
    model.setText("/new/");
    model.refreshCompletions();
    ASSERT_TRUE(bxtest::waitUntil([&] { return !model.candidates().isEmpty(); }));
    EXPECT_EQ(namesOf(model.candidates()), QStringList({"NEW"}));
    // The old listing now finishes, the pool drains, and settling runs the event loop so that a
    // result queued for the main thread would have arrived before the check.
    held.release();
    navigationPool().waitForDone();
    bxtest::settle(50);
    EXPECT_EQ(namesOf(model.candidates()), QStringList({"NEW"}));
    // The single signal is the arrival of NEW. The late OLD must not signal either, not even by
    // setting the same list again.
    EXPECT_EQ(changes.count(), 1);
}

TEST(PathEntry, HighlightAcceptAndCommit) {
    QTemporaryDir tmp;
    const QByteArray root = QFile::encodeName(QDir(tmp.path()).canonicalPath());
    for (const char* d : {"/alpha", "/beta", "/gamma/inner"}) QDir().mkpath(QFile::decodeName(root + d));
    // The text ends in a slash, so completions are the three folders inside root. None are loaded
    // until refreshCompletions is called.
    PathEntryModel model(QFile::decodeName(root) + "/", root, false);
    model.moveHighlight(1);
    EXPECT_FALSE(model.highlight()) << "no candidates: the arrows change nothing";
    model.acceptCompletion();
    EXPECT_EQ(model.text(), QFile::decodeName(root) + "/");
    model.refreshCompletions();
    ASSERT_TRUE(bxtest::waitUntil([&] { return model.candidates().size() == 3; }));
    EXPECT_EQ(committed(model), PathResolution::toFolder(root)) << "Return without a highlight resolves the text";
    model.moveHighlight(-1);
    EXPECT_EQ(model.highlight(), 2) << "up enters at the bottom";
    // Moves are clamped to the list and do not wrap: 2 + 5 stays at 2, and 2 - 9 ends at 0.
    model.moveHighlight(5);
    EXPECT_EQ(model.highlight(), 2);
    model.moveHighlight(-9);
    EXPECT_EQ(model.highlight(), 0);
    // Nothing is passed as chosen, yet the highlighted row wins over the typed text, which still
    // names root.
    EXPECT_EQ(committed(model), PathResolution::toFolder(root + "/alpha"));
    model.moveHighlight(2);
    // Accepting puts the row's input into the text and clears the highlight. It also starts the
    // next completion, since "inner" appears below without a call to refreshCompletions.
    model.acceptCompletion();
    EXPECT_EQ(model.text(), QFile::decodeName(root) + "/gamma/");
    EXPECT_FALSE(model.highlight());
    ASSERT_TRUE(bxtest::waitUntil([&] { return namesOf(model.candidates()) == QStringList({"inner"}); }));

    // Relative text is resolved against the model's folder, here root, as the path in the error
    // message shows.
    model.setText("nowhere");
    EXPECT_EQ(committed(model).kind, PathResolution::Kind::notFound);
    ASSERT_TRUE(model.error()) << "set before the answer is handed back";
    EXPECT_EQ(*model.error(), QString("路径不存在：%1/nowhere").arg(QFile::decodeName(root)));
    model.refreshCompletions();
    EXPECT_FALSE(model.error()) << "the next edit clears the error";
    // Lets the last completion finish before the temporary folder is removed.
    navigationPool().waitForDone();
}

// Return on typed text never waits on the file system (a share that does
// not answer): the answer comes later, and only while it still stands.
TEST(PathEntry, CommitResolvesOffTheMainThread) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    PathEntryModel model("/shares/slow", "/", false);
    // The resolver uses the mutex, the condition and the flag by reference, so the pool has to be
    // idle before this test returns.
    model.setResolver([&](const QString&, const QByteArray&, const std::optional<QByteArray>&) {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
        return PathResolution::toFolder("/shares/slow");
    });
    std::vector<PathResolution> answers;
    const auto record = [&answers](const PathResolution& r) { answers.push_back(r); };
    // Lets the waiting resolver go, waits until the pool is idle, then runs the event loop so that
    // an answer bound for the main thread is delivered before the caller looks.
    const auto resolveHeldOnes = [&] {
        {
            std::lock_guard<std::mutex> g(m);
            release = true;
        }
        cv.notify_all();
        navigationPool().waitForDone();
        bxtest::settle(30);
    };

    model.commit(record);
    EXPECT_TRUE(answers.empty()) << "commit returned while the resolver still waits";
    resolveHeldOnes();
    EXPECT_EQ(answers, std::vector<PathResolution>({PathResolution::toFolder("/shares/slow")}));

    // An edit, a newer commit or leaving the field drops the answer in flight.
    const struct {
        // Every case overtakes a commit whose resolver is still held; expected lists the answers
        // that may arrive after that.
        const char* what;
        std::function<void()> overtake;
        std::vector<PathResolution> expected;
    } cases[] = {
        {"an edit", [&] { model.setText("/shares/other"); }, {}},
        {"a row picked", [&] { model.commit(PathCompletion{"x", "/x/", "/x"}, record); }, {PathResolution::toFolder("/x")}},
        {"the field left", [&] { model.abandonCommit(); }, {}},
    };
    for (const auto& c : cases) {
        // The pool is idle after resolveHeldOnes, so no resolver reads the flag while it is reset
        // without the lock.
        release = false;
        answers.clear();
        // Needed on every round because the edit case leaves other text behind.
        model.setText("/shares/slow");
        model.commit(record);
        c.overtake();
        resolveHeldOnes();
        EXPECT_EQ(answers, c.expected) << c.what;
    }
    EXPECT_FALSE(model.error());
}

TEST(CrumbMenu, SubfoldersAreCappedInNameOrder) {
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    for (int i = 1; i <= 500; ++i) QDir().mkpath(QString("%1/d%2").arg(root).arg(i));
    QFile f(root + "/zfile");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Sorting has to come before the cap, so that the 300 kept are d1 to d300 and not whichever
    // the file system lists first. Numbers compare by value, which puts d2 second instead of d10.
    const QList<QByteArray> got = subfolders(QFile::encodeName(root), false, crumbMenuLimit);
    ASSERT_EQ(got.size(), 300);
    EXPECT_TRUE(got[1].endsWith("/d2"));
    EXPECT_TRUE(got[299].endsWith("/d300"));
    // A limit of zero means no folders, not no limit.
    EXPECT_TRUE(subfolders(QFile::encodeName(root), false, 0).isEmpty());
}
