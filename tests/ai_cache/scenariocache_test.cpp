// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis cache over a scripted analysis: the test runs the background
// jobs and the main queue itself, so the order of every step is its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include "ai/backendgeneration.h"
#include "ai/cache/scenariocache.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

struct Fixture : ::testing::Test {
    QTemporaryDir tmp;
    fs::path dir{tmp.path().toStdString()};
    std::deque<ScenarioCache::Job> background, mainQueue;
    std::string language = "zh-Hans";
    int computed = 0;
    std::string nextSrc = "text";
    bool nextMissing = false;
    std::vector<bool> sawAllowDownload;
    std::unique_ptr<ScenarioCache> cache;

    void SetUp() override { cache = makeCache(); }

    std::unique_ptr<ScenarioCache> makeCache() {
        ScenarioCache::Options o;
        o.compute = [this](const std::string& path, const std::string&, bool allowDownload,
                           std::stop_token stop) -> std::optional<ScenarioAnalysis> {
            ++computed;
            sawAllowDownload.push_back(allowDownload);
            if (stop.stop_requested()) return std::nullopt;
            ScenarioAnalysis a;
            a.text = "text of " + fs::path(path).filename().string();
            a.src = nextSrc;
            a.modelSlotMissing = nextMissing;
            return a;
        };
        o.runInBackground = [this](ScenarioCache::Job j) { background.push_back(std::move(j)); };
        o.postToMain = [this](ScenarioCache::Job j) { mainQueue.push_back(std::move(j)); };
        o.language = [this] { return language; };
        return std::make_unique<ScenarioCache>(std::move(o));
    }

    std::string file(const std::string& name, const std::string& body = "x") {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << body;
        return p.string();
    }
    // Runs the background jobs, then the main queue.
    void drain() {
        while (!background.empty() || !mainQueue.empty()) {
            while (!background.empty()) {
                auto j = std::move(background.front());
                background.pop_front();
                j();
            }
            while (!mainQueue.empty()) {
                auto j = std::move(mainQueue.front());
                mainQueue.pop_front();
                j();
            }
        }
    }

    struct Ask {
        int ends = 0;
        std::optional<ScenarioAnalysis> result;
        std::shared_ptr<ScenarioCache::Request> request;
    };
    std::shared_ptr<Ask> ask(const std::string& path, bool allowDownload = false, bool modelReady = false,
                             const std::string& model = "qwen2.5:7b") {
        auto a = std::make_shared<Ask>();
        a->request = cache->analysis(path, model, allowDownload, modelReady, [a](std::optional<ScenarioAnalysis> r) {
            ++a->ends;
            a->result = std::move(r);
        });
        return a;
    }
};

using ScenarioCacheTest = Fixture;

}  // namespace

TEST_F(ScenarioCacheTest, RequestsTogetherShareOneRunAndALaterOneIsAHit) {
    const std::string p = file("a.txt");
    auto first = ask(p), second = ask(p);
    EXPECT_EQ(cache->flightCount(), 1u);
    EXPECT_EQ(first->ends, 0);  // nothing ends before the main thread takes the result
    drain();
    EXPECT_EQ(computed, 1);
    ASSERT_TRUE(first->result && second->result);
    EXPECT_EQ(*first->result, *second->result);
    EXPECT_EQ(first->ends, 1);
    EXPECT_EQ(second->ends, 1);
    auto third = ask(p);
    EXPECT_EQ(third->ends, 1);  // a hit ends at once
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(cache->flightCount(), 0u);
}

TEST_F(ScenarioCacheTest, EachChangeOfContextOrFileComputesAgain) {
    const std::string p = file("a.txt", "one");
    struct Row {
        const char* what;
        std::function<void()> change;
        std::string model = "qwen2.5:7b";
    };
    const std::vector<Row> rows = {
        {"size", [&] { std::ofstream(p, std::ios::binary) << "longer"; }},
        {"mtime", [&] {
             struct timespec t[2] = {{0, UTIME_OMIT}, {1'600'000'000, 5}};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
         }},
        {"language", [&] { language = "en"; }},
        {"model", [] {}, "llama3"},
        {"backend", [] { InferenceBackend::bump(); }, "llama3"},
    };
    ask(p);
    drain();
    int expected = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        ask(p, false, false, row.model);
        drain();
        EXPECT_EQ(computed, ++expected);
        ask(p, false, false, row.model);  // and is a hit after that
        EXPECT_EQ(computed, expected);
    }
}

TEST_F(ScenarioCacheTest, OnlineAnalysesAndTheDownloadRule) {
    const std::string p = file("cloud.pdf");
    nextSrc = "online";
    ask(p);
    drain();
    ask(p);  // no download wanted: the placeholder serves
    EXPECT_EQ(computed, 1);
    ASSERT_TRUE(cache->cachedAnalysis(p, "qwen2.5:7b", false));
    EXPECT_FALSE(cache->cachedAnalysis(p, "qwen2.5:7b", true));
    nextSrc = "pdf-text";
    auto full = ask(p, true);
    drain();
    EXPECT_EQ(computed, 2);
    EXPECT_EQ(full->result->src, "pdf-text");
    // A later placeholder of the same file state never replaces the text
    // (a run forced by an unanswered question here).
    cache->entries.at(p).analysis.modelSlotMissing = true;
    nextSrc = "online";
    auto placeholder = ask(p, false, true);
    drain();
    EXPECT_EQ(computed, 3);
    EXPECT_EQ(placeholder->result->src, "online");  // the request gets what its run gave
    EXPECT_EQ(cache->entries.at(p).analysis.src, "pdf-text");
}

TEST_F(ScenarioCacheTest, FlightsAreJoinedOnlyWhenTheyMayDoWhatIsAsked) {
    const std::string p = file("a.pdf");
    ask(p, false);
    ask(p, true);  // needs a download: its own flight
    EXPECT_EQ(background.size(), 2u);
    drain();
    EXPECT_EQ(computed, 2);
    EXPECT_EQ(sawAllowDownload, (std::vector<bool>{false, true}));

    const std::string q = file("b.pdf");
    ask(q, true);
    ask(q, false);  // a download flight serves a request without one
    EXPECT_EQ(background.size(), 1u);
    drain();
}

TEST_F(ScenarioCacheTest, AnUnansweredQuestionIsAskedAgainOnceTheModelIsReady) {
    const std::string p = file("a.txt");
    nextMissing = true;
    ask(p);
    drain();
    ask(p, false, false);
    EXPECT_EQ(computed, 1);
    nextMissing = false;
    auto again = ask(p, false, true);
    drain();
    EXPECT_EQ(computed, 2);
    EXPECT_FALSE(again->result->modelSlotMissing);
    ask(p, false, true);
    EXPECT_EQ(computed, 2);
}

TEST_F(ScenarioCacheTest, The401stEntryTrimsTo300MostRecentlyUsed) {
    for (int i = 0; i < 401; ++i) {
        const std::string p = file("f" + std::to_string(i));
        ask(p);
        drain();
    }
    EXPECT_EQ(cache->entries.size(), 300u);
    EXPECT_FALSE(cache->entries.count((dir / "f100").string()));
    EXPECT_TRUE(cache->entries.count((dir / "f101").string()));
    EXPECT_TRUE(cache->entries.count((dir / "f400").string()));
}

TEST_F(ScenarioCacheTest, ARecentHitSurvivesTheTrim) {
    const std::string first = file("first");
    ask(first);
    drain();
    for (int i = 0; i < 400; ++i) {
        ask(file("f" + std::to_string(i)));
        drain();
        if (i == 350) ask(first);  // a hit moves it to the recent end
    }
    EXPECT_EQ(cache->entries.size(), 300u);
    EXPECT_TRUE(cache->entries.count(first));
}

TEST_F(ScenarioCacheTest, CancellingOneWaiterKeepsTheRunForTheOtherAndTheLastStopsIt) {
    const std::string p = file("a.txt");
    auto one = ask(p), two = ask(p);
    one->request->cancel();
    one->request->cancel();  // once only
    EXPECT_EQ(cache->flightCount(), 1u);
    drain();
    EXPECT_EQ(computed, 1);
    EXPECT_TRUE(two->result);
    EXPECT_EQ(one->ends, 1);  // a cancelled request still ends, with what the run gave
    EXPECT_TRUE(one->result);

    const std::string q = file("b.txt");
    auto only = ask(q);
    only->request->cancel();
    EXPECT_EQ(cache->flightCount(), 0u);  // removed at once
    drain();
    EXPECT_EQ(only->ends, 1);
    EXPECT_FALSE(only->result);  // the run saw the stop
    EXPECT_FALSE(cache->entries.count(q));
    ask(q);  // a new request starts afresh
    EXPECT_EQ(cache->flightCount(), 1u);
    drain();
}

TEST_F(ScenarioCacheTest, ADeletedFileIsNeverCached) {
    const std::string p = (dir / "gone.txt").string();
    auto a = ask(p), b = ask(p);
    drain();
    EXPECT_EQ(computed, 2);  // not joined either
    EXPECT_TRUE(a->result && b->result);
    EXPECT_TRUE(cache->entries.empty());
    EXPECT_FALSE(cache->cachedAnalysis(p, "qwen2.5:7b"));
}

TEST_F(ScenarioCacheTest, MarkReportedOncePerStoredState) {
    const std::string p = file("a.txt");
    EXPECT_FALSE(cache->markReported(p));  // nothing stored
    ask(p);
    drain();
    EXPECT_TRUE(cache->markReported(p));
    EXPECT_FALSE(cache->markReported(p));
    // The same state stored again keeps the flag.
    cache->entries.at(p).analysis.modelSlotMissing = true;
    ask(p, false, true);
    drain();
    EXPECT_FALSE(cache->markReported(p));
    // A changed file starts afresh.
    std::ofstream(p, std::ios::binary) << "changed";
    ask(p);
    drain();
    EXPECT_TRUE(cache->markReported(p));
}

TEST_F(ScenarioCacheTest, MoveCarriesAnUnchangedFileAndDropsAChangedOne) {
    const std::string p = file("a.txt");
    ask(p);
    drain();
    cache->markReported(p);
    const std::string q = (dir / "b.txt").string();
    fs::rename(p, q);
    cache->move(p, q);
    EXPECT_FALSE(cache->entries.count(p));
    ASSERT_TRUE(cache->cachedAnalysis(q, "qwen2.5:7b"));
    EXPECT_TRUE(cache->entries.at(q).reported);

    const std::string r = (dir / "c.txt").string();
    fs::rename(q, r);
    std::ofstream(r, std::ios::binary | std::ios::app) << "more";
    cache->move(q, r);
    EXPECT_TRUE(cache->entries.empty());
}

TEST_F(ScenarioCacheTest, ClosingEndsWaitersOnceAndDropsLateResults) {
    const std::string p = file("a.txt");
    auto waiting = ask(p);
    ASSERT_EQ(background.size(), 1u);
    background.front()();  // the run finishes; its result is queued
    background.pop_front();
    cache->close();
    EXPECT_EQ(waiting->ends, 1);
    EXPECT_FALSE(waiting->result);
    drain();  // the late result finds nothing
    EXPECT_EQ(waiting->ends, 1);
    EXPECT_TRUE(cache->entries.empty());
    auto after = ask(p);
    EXPECT_EQ(after->ends, 1);
    EXPECT_FALSE(after->result);
    EXPECT_EQ(computed, 1);
}

TEST_F(ScenarioCacheTest, ADestroyedCacheStopsItsRunsAndItsLateResultsAreDropped) {
    const std::string p = file("a.txt");
    auto waiting = ask(p);
    cache.reset();
    drain();
    EXPECT_EQ(computed, 0);  // stopped before it ran
    EXPECT_EQ(waiting->ends, 0);
}

namespace {

struct LaneFixture : Fixture {
    std::deque<ScenarioCache::Job> behind;
    std::unique_ptr<ScenarioCache> makeLanes() {
        ScenarioCache::Options o;
        o.compute = [this](const std::string& path, const std::string&, bool, std::stop_token) {
            ++computed;
            ScenarioAnalysis a;
            a.text = "text of " + fs::path(path).filename().string();
            a.src = "text";
            return std::optional(a);
        };
        o.runInBackground = [this](ScenarioCache::Job j) { background.push_back(std::move(j)); };
        o.runBehind = [this](ScenarioCache::Job j) { behind.push_back(std::move(j)); };
        o.postToMain = [this](ScenarioCache::Job j) { mainQueue.push_back(std::move(j)); };
        o.language = [this] { return language; };
        return std::make_unique<ScenarioCache>(std::move(o));
    }
    std::shared_ptr<Ask> askBehind(const std::string& path) {
        auto a = std::make_shared<Ask>();
        a->request = cache->analysis(
            path, "qwen2.5:7b", false, false,
            [a](std::optional<ScenarioAnalysis> r) {
                ++a->ends;
                a->result = std::move(r);
            },
            ScenarioCache::Lane::background);
        return a;
    }
    static void runAll(std::deque<ScenarioCache::Job>& q) {
        while (!q.empty()) {
            auto j = std::move(q.front());
            q.pop_front();
            j();
        }
    }
};

}  // namespace

// The background lane never makes an ordinary request wait: another file
// goes the ordinary road, and the same file's flight not started yet is
// started there at once and run only once.
TEST_F(LaneFixture, AnOrdinaryRequestNeverWaitsBehindTheBackgroundLane) {
    cache = makeLanes();
    const std::string a = file("a.txt"), b = file("b.txt");
    auto early = askBehind(a);
    ASSERT_EQ(behind.size(), 1u);
    ASSERT_TRUE(background.empty());
    auto other = ask(b);
    EXPECT_EQ(background.size(), 1u);
    auto same = ask(a);
    EXPECT_EQ(background.size(), 2u);  // promoted
    runAll(background);
    runAll(mainQueue);
    EXPECT_EQ(other->ends, 1);
    EXPECT_EQ(same->ends, 1);
    EXPECT_EQ(early->ends, 1);  // the joined flight served both
    ASSERT_TRUE(same->result);
    EXPECT_EQ(same->result->text, "text of a.txt");
    // The lane's copy of the promoted run finds it taken.
    runAll(behind);
    runAll(mainQueue);
    EXPECT_EQ(computed, 2);
    EXPECT_EQ(early->ends, 1);
}

// A background flight already running is joined, not run again; a second
// background request joins it too without touching the ordinary road.
TEST_F(LaneFixture, ARunningBackgroundFlightIsJoined) {
    cache = makeLanes();
    const std::string a = file("a.txt");
    auto first = askBehind(a);
    auto second = askBehind(a);
    EXPECT_EQ(behind.size(), 1u);
    // It starts on the lane, then a selection asks for the same file.
    auto job = std::move(behind.front());
    behind.pop_front();
    job();
    auto selection = ask(a);
    runAll(background);  // the promotion finds it taken
    runAll(mainQueue);
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(first->ends + second->ends + selection->ends, 3);
    ASSERT_TRUE(selection->result);
}

// On the real pool: the lane holds at most one of its threads in the whole
// process, so an ordinary run starts while background runs are held, and
// the lane runs its jobs one after another.
TEST(ScenarioCacheLane, BackgroundRunsGoOneAtATimeAndLeaveAThreadFree) {
    QTemporaryDir tmp;
    std::mutex m;
    std::condition_variable cv;
    int runningBehind = 0, mostBehind = 0, ordinaryRan = 0;
    bool open = false;
    std::atomic<int> ended{0};
    auto make = [&](bool isBehind) {
        ScenarioCache::Options o;
        o.compute = [&, isBehind](const std::string&, const std::string&, bool, std::stop_token) {
            std::unique_lock lock(m);
            if (isBehind) {
                mostBehind = std::max(mostBehind, ++runningBehind);
                cv.notify_all();
                cv.wait(lock, [&] { return open; });
                --runningBehind;
            } else {
                ++ordinaryRan;
                cv.notify_all();
            }
            return std::optional(ScenarioAnalysis{});
        };
        o.postToMain = [&](ScenarioCache::Job) { ++ended; };
        return std::make_unique<ScenarioCache>(std::move(o));
    };
    auto behindCache = make(true);
    auto ordinaryCache = make(false);
    std::vector<std::shared_ptr<ScenarioCache::Request>> held;
    for (int i = 0; i < 3; ++i) {
        const std::string path = (fs::path(tmp.path().toStdString()) / ("b" + std::to_string(i))).string();
        std::ofstream(path) << i;
        held.push_back(behindCache->analysis(path, "m", false, false, [](auto) {}, ScenarioCache::Lane::background));
    }
    // The ordinary run is asked for once a background run holds its thread.
    {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return runningBehind == 1; })) {
            open = true;  // lets the held runs end
            cv.notify_all();
            FAIL() << "no background run started";
        }
    }
    const std::string path = (fs::path(tmp.path().toStdString()) / "o").string();
    std::ofstream(path) << "o";
    held.push_back(ordinaryCache->analysis(path, "m", false, false, [](auto) {}));
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return ordinaryRan == 1; }));
        EXPECT_EQ(mostBehind, 1);
        open = true;
        cv.notify_all();
    }
    for (int waited = 0; waited < 5000 && ended < 4; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ended.load(), 4);
    EXPECT_EQ(mostBehind, 1);
}
