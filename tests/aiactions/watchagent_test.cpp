// SPDX-License-Identifier: GPL-3.0-or-later
// The watch agent over real inotify on a fresh folder, with the real
// extraction and recogniser and a model that never answers: settling on a
// clock the test moves, partial downloads, the folders it watches, applying
// (free names, undo, failures) and the guards against a file that changed
// between its suggestion and its apply, or that is still being written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ai/naming/analyzefile.h"
#include "aiactions/watchagent.h"
#include "common/apphooks.h"
#include "fileops/placement.h"
#include "fileops/records.h"
#include "platform/defaults.h"
#include "platform/fswatch.h"
#include "support.h"
#include "syscallfaults.h"
#include "testfiles.h"

using namespace fwtest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The tests run a WatchAgent over a temporary downloads folder: files are really written there,
// spinning the Qt loop lets the events in, and suggestions come out in pending(). In most tests
// the agent reads its time from the fixture's `clock`, so a wait ends when a test adds to that
// clock and calls tick(). Analyses run on detached threads that note the size they saw under a
// lock, and a test waits for runningProposals() to reach zero before it looks at results. The
// usual order is to drop a file, settle, take the suggestion, then apply or dismiss it.
const std::string kInvoice =
    "电子发票（增值税专用发票）\n发票号码：24312000000012345678\n开票日期：2024年05月17日\n"
    "购买方 名称：北京市星河科技有限公司\n纳税人识别号：91110000MA01ABCD1X\n"
    "销售方 名称：上海云帆贸易有限公司\n纳税人识别号：91310000MA1FL0XY2Z\n"
    "*信息技术服务*软件开发费 1 1132.74 13% 147.26\n价税合计（大写）壹仟贰佰捌拾元整 （小写）¥1,280.00\n";

class Agent : public WindowTest {
protected:
    // The folder has to exist and be listed in the defaults before start() so that it is watched.
    // The placement observer is set before a test can apply a suggestion, because the agent's own
    // renames are told from other changes through it.
    void SetUp() override {
        WindowTest::SetUp();
        downloads = dir / "下载";
        fs::create_directories(downloads);
        defaults = std::make_unique<platform::Defaults>(dir / "agent-defaults.json");
        defaults->setTexts("watchedFolderPaths", {downloads.native()});
        defaults->setBool("agentEnabled", true);
        platform::setPlacementObserver(&platform::OwnChangeRegistry::noteShared);
        agent = make(false);
        agent->start();
        ASSERT_TRUE(agent->running());
    }
    // The agent goes first: its options hold a plain pointer to `defaults` and lambdas that
    // capture the fixture. The observer and the active window are process-wide, so they are
    // cleared for the next test.
    void TearDown() override {
        agent.reset();
        platform::setPlacementObserver(nullptr);
        AppHooks::shared().active = nullptr;
        WindowTest::TearDown();
    }
    // With `realClock` false the agent has no settle timer and moves on when a test calls tick();
    // with true it uses its own clock and timer. The default latency of 100 ms stays well under
    // the 250 ms the tests wait for events.
    std::unique_ptr<WatchAgent> make(bool realClock, std::chrono::milliseconds latency = 100ms) {
        WatchAgent::Options o;
        if (!realClock) o.now = [this] { return clock; };
        o.settleTimer = realClock;
        o.defaults = defaults.get();
        o.latency = latency;
        o.analyze = [this](const std::string& path, const std::string& model, bool allowDownload, std::stop_token stop) {
            // The size is taken just before the extraction starts, so readSizes shows both how
            // often a file was read and how much of it was there. The struct starts zeroed, so a
            // file that has gone is noted as 0.
            struct ::stat st {};
            ::stat(path.c_str(), &st);
            {
                std::lock_guard g(readLock);
                readSizes.push_back(st.st_size);
            }
            const AskModel never = [](const std::string&, const std::string&, const std::string&, std::stop_token) {
                return std::optional<std::string>{};
            };
            return analyzeFile(path, model, allowDownload, stop, never);
        };
        // Nothing joins these threads. A test knows that they are done from runningProposals(),
        // which is why settle() waits for it.
        o.runInBackground = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
        return std::make_unique<WatchAgent>(std::move(o));
    }
    QByteArray in(const std::string& rel) const { return QByteArray::fromStdString((downloads / rel).native()); }
    void drop(const std::string& rel, const std::string& text) const { testfiles::put(downloads / rel, text); }
    // Lets the events in, moves the clock past the wait and lets the
    // proposals finish.
    void settle() {
        QTest::qWait(250);
        // By the tests below the wait is longer than 1.9 s and at most 2.1 s, so this one step
        // passes it for an event stamped up to now.
        clock += 2100ms;
        agent->tick();
        EXPECT_TRUE(waitUntil([&] { return agent->runningProposals() == 0; }));
    }
    // One pending suggestion for `rel`.
    WatchAgent::Item suggestionFor(const std::string& rel) {
        drop(rel, kInvoice);
        settle();
        EXPECT_EQ(agent->pending().size(), 1);
        // gtest's ASSERT macros return void and cannot be used in a function with a result, so an
        // empty list is caught here before front() is called on it.
        if (agent->pending().isEmpty()) return {};
        EXPECT_EQ(agent->pending().front().url, in(rel));
        return agent->pending().front();
    }

    fs::path downloads;
    std::unique_ptr<platform::Defaults> defaults;
    // It starts at the real time because event times come from this same Clock; from then on it
    // stands still until a test moves it.
    WatchAgent::Clock::time_point clock = WatchAgent::Clock::now();
    std::mutex readLock;
    std::vector<std::int64_t> readSizes;
    // The copy is made under the lock, since a worker may be adding a size while the test reads.
    std::vector<std::int64_t> reads() {
        std::lock_guard g(readLock);
        return readSizes;
    }
    QByteArray folder() const { return QByteArray::fromStdString(downloads.native()); }
    std::unique_ptr<WatchAgent> agent;
};

TEST_F(Agent, APartialDownloadRenamedAndManyEventsGiveOneSuggestion) {
    drop("report.crdownload", kInvoice.substr(0, 40));
    for (int i = 0; i < 5; ++i) {
        testfiles::put(downloads / "report.crdownload", kInvoice.substr(0, 60 + i));
        QTest::qWait(20);
    }
    testfiles::put(downloads / "report.crdownload", kInvoice);
    fs::rename(downloads / "report.crdownload", downloads / "report.txt");
    QTest::qWait(250);
    // The seven writes and the rename leave one file settling: the partial name is gone and its
    // events do not count as a second file.
    EXPECT_EQ(agent->settlingCount(), 1u);
    settle();
    ASSERT_EQ(agent->pending().size(), 1);
    const WatchAgent::Item& item = agent->pending().front();
    EXPECT_EQ(item.url, in("report.txt"));
    EXPECT_EQ(item.oldName, QStringLiteral("report.txt"));
    EXPECT_EQ(item.kind, QStringLiteral("invoice"));
    EXPECT_TRUE(item.newName.contains(QStringLiteral("上海云帆贸易有限公司"))) << item.newName.toStdString();
    EXPECT_TRUE(item.newName.endsWith(QStringLiteral(".txt")));
    EXPECT_EQ(reads().size(), 1u);
    // Hidden files and a file in a hidden folder give nothing; a subfolder's
    // file is handled like the others.
    drop(".hidden.txt", kInvoice);
    fs::create_directories(downloads / ".cache");
    fs::create_directories(downloads / "sub");
    // An inotify watch covers one folder and not its subfolders, so the watcher needs this time to
    // take up the new ones before files land in them.
    QTest::qWait(150);
    drop(".cache/x.txt", kInvoice);
    drop("sub/y.txt", kInvoice);
    settle();
    ASSERT_EQ(agent->pending().size(), 2);
    // The newest suggestion is at the front; the one for report.txt is still there behind it.
    EXPECT_EQ(agent->pending().front().url, in("sub/y.txt"));
}

TEST_F(Agent, AFileGoneWithinTheWaitGivesNothing) {
    drop("brief.txt", kInvoice);
    QTest::qWait(250);
    EXPECT_EQ(agent->settlingCount(), 1u);
    fs::remove(downloads / "brief.txt");
    settle();
    EXPECT_TRUE(agent->pending().isEmpty());
    EXPECT_EQ(agent->settlingCount(), 0u);
    EXPECT_TRUE(reads().empty());
    // A FIFO never passes.
    ASSERT_EQ(::mkfifo((downloads / "pipe.txt").c_str(), 0644), 0);
    // Opening a FIFO that has no writer would block the reader, so it must be turned away before
    // the analysis starts.
    settle();
    EXPECT_TRUE(reads().empty());
}

TEST_F(Agent, ApplyTakesTheNextFreeNameRecordsUndoOnlyWithAWindowAndIgnoresItself) {
    WatchAgent::Item first = suggestionFor("a.txt");
    const std::string proposed = first.newName.toStdString();
    drop(proposed, "already here");
    AppHooks::shared().active = window.get();
    agent->apply(first);
    EXPECT_TRUE(agent->pending().isEmpty());
    // The extension comes back without its dot, so "x.txt" gives "x" and "txt", and the name
    // expected here is "x 2.txt".
    const auto [base, ext] = FileOps::splitName(first.newName.toUtf8());
    const std::string second = (base + " 2." + ext).toStdString();
    EXPECT_EQ(read("下载/" + second), kInvoice);
    EXPECT_EQ(read("下载/" + proposed), "already here");
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("盯梢改名"));
    EXPECT_EQ(top->kind, UndoKind::rename);
    // Its own move brings no suggestion.
    settle();
    EXPECT_TRUE(agent->pending().isEmpty());
    EXPECT_EQ(agent->settlingCount(), 0u);

    // Without an active window the file moves and nothing is recorded.
    fs::remove(downloads / proposed);
    // The file that held the proposed name has been removed, so b.txt, which has the same text,
    // can take its proposed name without a number.
    WatchAgent::Item other = suggestionFor("b.txt");
    AppHooks::shared().active = nullptr;
    agent->apply(other);
    EXPECT_TRUE(fs::exists(downloads / other.newName.toStdString()));
    auto still = journal->peekUndoable();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->id, top->id);
}

TEST_F(Agent, AFailedMoveKeepsTheSuggestionWithItsError) {
    WatchAgent::Item item = suggestionFor("c.txt");
    {
        // The replaced call lasts as long as this block; the retry further down reaches the real
        // renameat2 again.
        testing_support::ScopedFsFaults faults;
        faults.calls().renameat2 = [](int, const char*, int, const char*, unsigned) {
            errno = EACCES;
            return -1;
        };
        agent->apply(item);
    }
    ASSERT_EQ(agent->pending().size(), 1);
    EXPECT_EQ(agent->pending().front().lastError, QStringLiteral("移动失败：%1").arg(posixMessage(EACCES)));
    EXPECT_TRUE(fs::exists(downloads / "c.txt"));
    agent->apply(agent->pending().front());  // retried: it moves now
    EXPECT_TRUE(agent->pending().isEmpty());
    EXPECT_TRUE(fs::exists(downloads / item.newName.toStdString()));
}

TEST_F(Agent, AFileReplacedSinceItsSuggestionIsNotRenamedAndIsProposedAnew) {
    // The three changes differ in what they leave alone: a new file takes the place of the old
    // one, cp keeps the inode but changes the size, and the last write keeps both and shows in the
    // file's times.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"rm and create", [](const fs::path& f) {
             fs::remove(f);
             testfiles::put(f, kInvoice + "新的内容\n");
         }},
        {"cp over it", [&](const fs::path& f) {
             testfiles::put(dir / "other.bin", kInvoice + "另一份\n");
             ASSERT_EQ(std::system(("cp '" + (dir / "other.bin").native() + "' '" + f.native() + "'").c_str()), 0);
         }},
        {"same-size write", [](const fs::path& f) {
             // File times are stamped from a coarse kernel clock, so without the pause the write
             // could get the same time as the file's creation.
             std::this_thread::sleep_for(20ms);
             std::string same = kInvoice;
             // The text ends in "1,280.00" and a line break, so size - 2 is the last digit and the
             // amount becomes 1,280.01 at the same length.
             same[same.size() - 2] = '1';
             const int fd = ::open(f.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, same.data(), same.size(), 0), static_cast<ssize_t>(same.size()));
             ::close(fd);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string rel = "r" + std::to_string(n++) + ".txt";
        WatchAgent::Item item = suggestionFor(rel);
        c.change(downloads / rel);
        // The change's events come in here, but the clock stands still, so the old item meets the
        // new file at apply() before a new proposal can be made.
        QTest::qWait(150);
        agent->apply(item);
        EXPECT_TRUE(fs::exists(downloads / rel)) << c.what;
        EXPECT_FALSE(fs::exists(downloads / item.newName.toStdString())) << c.what;
        EXPECT_TRUE(agent->pending().isEmpty()) << c.what;
        EXPECT_FALSE(agent->hasSeen(in(rel))) << c.what;
        settle();
        ASSERT_EQ(agent->pending().size(), 1) << c.what;
        EXPECT_EQ(agent->pending().front().url, in(rel)) << c.what;
        // The list is emptied because suggestionFor() expects exactly one pending item in the next
        // round.
        agent->dismiss(agent->pending().front().id);
    }
}

TEST_F(Agent, TheWaitCountsFromTheEventNotFromItsBatch) {
    // With the watcher's own latency, the first event of a burst comes at
    // once and the rest a second later; the clock here stands still
    // meanwhile, so a held event is up to a second old when its batch comes.
    agent = make(false, 1000ms);
    agent->start();
    QTest::qWait(50);
    drop("first.txt", kInvoice);
    QTest::qWait(100);
    drop("second.txt", kInvoice);  // held for 0.9 s
    QTest::qWait(1400);
    ASSERT_EQ(agent->settlingCount(), 2u);
    // The ages add up as follows: after 900 ms first.txt is 0.9 s old and second.txt 1.8 s; after
    // 500 ms more they are 1.4 s and 2.3 s; after the last 700 ms first.txt is at 2.1 s.
    const auto at = [&](std::chrono::milliseconds t) {
        clock += t;
        agent->tick();
        EXPECT_TRUE(waitUntil([&] { return agent->runningProposals() == 0; }));
    };
    at(900ms);  // 1.8 s after second.txt was made
    EXPECT_FALSE(agent->hasSeen(in("second.txt")));
    at(500ms);
    EXPECT_TRUE(agent->hasSeen(in("second.txt")));
    EXPECT_FALSE(agent->hasSeen(in("first.txt")));  // its event came at once
    at(700ms);
    EXPECT_TRUE(agent->hasSeen(in("first.txt")));

    // A change read half a second before its batch came restarts the wait
    // from when it was read.
    using TW = platform::TreeWatcher;
    const fs::path other = dir / "other.txt";
    testfiles::put(other, kInvoice);
    const std::string path = other.native();
    // This file lies outside the watched folder, so the events handed in here are the only ones
    // for it and their times are exact.
    agent->handleEvents({{path, TW::itemCreated | TW::itemIsFile, WatchAgent::Clock::now()}});
    at(1500ms);
    testfiles::put(other, kInvoice + "补充\n");
    agent->handleEvents({{path, TW::itemModified | TW::itemIsFile, WatchAgent::Clock::now() - 500ms}});
    // That makes 1.9 s since the change but 2.9 s since the creation, so a wait still counted from
    // the first event would have ended.
    at(1400ms);
    EXPECT_FALSE(agent->hasSeen(QByteArray::fromStdString(path)));
    at(200ms);  // 2.1 s after the change
    EXPECT_TRUE(agent->hasSeen(QByteArray::fromStdString(path)));
}

TEST_F(Agent, AFileAChildGrowsIsReadOnceWhole) {
    agent = make(true);
    agent->start();
    const fs::path f = downloads / "growing.txt";
    const fs::path done = dir / "done";
    const std::string cmd = "(printf '%s' '" + kInvoice + "' > '" + f.native() +
                            "'; for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo 更多的一行 >> '" + f.native() +
                            "'; sleep 0.5; done; touch '" + done.native() + "') &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);  // 6 s, in the background
    EXPECT_TRUE(waitUntil([&] { return !agent->pending().isEmpty(); }, 12000));
    // The marker is made 0.5 s after the last line is added, which is shorter than the wait, so a
    // suggestion that came before it would be for a file still growing.
    ASSERT_TRUE(fs::exists(done));
    const std::vector<std::int64_t> sizes = reads();
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes.front(), static_cast<std::int64_t>(fs::file_size(f)));
}

TEST_F(Agent, AFilePutAtTheTargetMeanwhileSurvives) {
    WatchAgent::Item item = suggestionFor("d.txt");
    // It is static because the replacement below is a lambda without captures and still has to
    // know the path.
    static std::string target;
    target = (downloads / item.newName.toStdString()).native();
    testing_support::ScopedFsFaults faults;
    faults.calls().renameat2 = [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
        // O_EXCL makes the file just once, at the moment of the move; the real call then finds the
        // name taken, and the retry under the next name passes through untouched.
        if (target == to) {
            const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                (void)::write(fd, "planted", 7);
                ::close(fd);
            }
        }
        return testing_support::faults::gReal.renameat2(fromDir, from, toDir, to, flags);
    };
    agent->apply(item);
    EXPECT_EQ(testfiles::slurp(target), "planted");
    const auto [base, ext] = FileOps::splitName(item.newName.toUtf8());
    EXPECT_EQ(read("下载/" + (base + " 2." + ext).toStdString()), kInvoice);
    EXPECT_TRUE(agent->pending().isEmpty());
}

TEST_F(Agent, TheFoldersItWatches) {
    // The defaults without a Desktop; an empty list watches nothing.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    fs::create_directories(dir / "config");
    testfiles::put(dir / "config" / "user-dirs.dirs",
                   "XDG_DOWNLOAD_DIR=\"" + downloads.native() + "\"\nXDG_DESKTOP_DIR=\"" + (dir / "桌面").native() + "\"\n");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").native()));
    platform::Defaults fresh(dir / "fresh.json");
    // Both folders are among the defaults, but the Desktop one was not created on disk, so
    // watchedFolders() leaves it out.
    EXPECT_EQ(WatchAgent::defaultFolderPaths(), (QList<QByteArray>{folder(), QByteArray::fromStdString((dir / "桌面").native())}));
    EXPECT_EQ(WatchAgent::watchedFolders(fresh), QList<QByteArray>{folder()});
    fresh.setTexts("watchedFolderPaths", {});
    EXPECT_TRUE(WatchAgent::watchedFolders(fresh).isEmpty());
    qputenv("XDG_CONFIG_HOME", savedConfig);
    // A path that is not UTF-8 cannot be stored as text; a listed one is not
    // added twice.
    fs::create_directories(dir / "\xff\xfe");
    EXPECT_FALSE(agent->addFolder(QByteArray::fromStdString((dir / "\xff\xfe").native())));
    EXPECT_FALSE(agent->addFolder(folder()));
    EXPECT_EQ(defaults->texts("watchedFolderPaths")->size(), 1u);
    fs::create_directories(dir / "票据");
    EXPECT_TRUE(agent->addFolder(QByteArray::fromStdString((dir / "票据").native())));
    EXPECT_EQ(agent->watchedFolders().size(), 2);
    agent->removeFolder(QByteArray::fromStdString((dir / "票据").native()));
    EXPECT_EQ(agent->watchedFolders().size(), 1);
    fs::remove(dir / "\xff\xfe");  // QTemporaryDir cannot name it
}

TEST_F(Agent, FoldersLeftUnwatchedAreCounted) {
    fs::create_directories(downloads / "a");
    fs::create_directories(downloads / "b");
    static std::string root;
    root = downloads.native();
    // The watch on the root is really made and those on `a` and `b` are refused as if the system's
    // limit were reached, which gives the count of 2.
    platform::inotifySyscalls().addWatch = [](int fd, const char* path, std::uint32_t mask) {
        if (root == path) return ::inotify_add_watch(fd, path, mask);
        errno = ENOSPC;
        return -1;
    };
    agent->start();
    EXPECT_TRUE(waitUntil([&] { return agent->unwatchedFolders() == 2; }));
    // The replaced call is process-wide and has to be put back before another agent starts.
    platform::resetInotifySyscalls();
    agent->stop();
    EXPECT_EQ(agent->unwatchedFolders(), 0u);
}

}  // namespace
