// SPDX-License-Identifier: GPL-3.0-or-later
// Intent records: a move killed with SIGKILL at a random moment (the seed is
// printed; BRINDLEX_INTENT_SEED repeats it) is followed by a start that
// offers the undo of exactly the items moved, and the undo puts them back.
// Also: a torn last line, an intent still locked by its task, and an intent
// whose entry was already written before the kill.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "fileops/undointent.h"
#include "fileops/undorun.h"
#include "support.h"

using namespace ftest;
namespace fs = std::filesystem;

namespace {

class Intents : public TaskTest {
protected:
    std::set<std::string> names(const std::string& rel) const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir / rel)) out.insert(e.path().filename().string());
        return out;
    }
    // The undo the next start offers, from a journal that never saw the file.
    std::optional<UndoableRecord> nextStartOffers() {
        UndoJournal fresh(journal->file());
        return fresh.peekUndoable();
    }
    void undoSynchronously(const UndoableRecord& record) {
        UndoJournal fresh(journal->file());
        auto control = FileTaskControl::make();
        finishUndo(fresh, record, performUndo(record, fresh.trashAction, *control));
    }
};

TEST_F(Intents, AMoveKilledAtRandomOffersTheUndoOfExactlyWhatMoved) {
    unsigned seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count() % 100000);
    if (const char* fixed = std::getenv("BRINDLEX_INTENT_SEED")) seed = static_cast<unsigned>(std::atoi(fixed));
    std::printf("intent seed %u (BRINDLEX_INTENT_SEED=%u repeats it)\n", seed, seed);
    std::mt19937 random(seed);
    // The kills fall anywhere in the time a whole move takes on this machine
    // (a sanitizer or a loaded machine makes it slower), counted from the
    // moment the child's intent is begun: the first round runs to its end
    // and measures it.
    long long wholeUs = 60000;
    int midway = 0;
    for (int round = 0; round < 9; ++round) {
        const std::string src = "r" + std::to_string(round) + "/src", dst = "r" + std::to_string(round) + "/dst";
        for (int i = 0; i < 400; ++i) put(src + "/f" + std::to_string(1000 + i), "x");
        fs::create_directories(dir / dst);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            ::close(ready[0]);
            ::execl(INTENT_CHILD, INTENT_CHILD, journal->file().c_str(), (dir / src).c_str(), (dir / dst).c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool begun = ::read(ready[0], &byte, 1) == 1;  // the move is about to start
        ::close(ready[0]);
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        if (round == 0) {
            ASSERT_TRUE(begun);
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            wholeUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                          .count();
        } else {
            ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<long long>(0, wholeUs)(random)));
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        const std::set<std::string> moved = names(dst);
        if (WIFSIGNALED(status) && !moved.empty() && moved.size() < 400) ++midway;
        ASSERT_EQ(moved.size() + names(src).size(), 400u) << "round " << round << " seed " << seed;

        const std::optional<UndoableRecord> offer = nextStartOffers();
        std::set<std::string> offered;
        if (offer && fs::path(offer->pairs.front().second.toStdString()).parent_path() == dir / dst)
            for (const auto& [from, to] : offer->pairs) offered.insert(fs::path(to.toStdString()).filename().string());
        EXPECT_EQ(offered, moved) << "round " << round << " seed " << seed;
        if (moved.empty()) continue;
        ASSERT_TRUE(offer) << "round " << round << " seed " << seed;
        undoSynchronously(*offer);
        EXPECT_TRUE(names(dst).empty()) << "round " << round << " seed " << seed;
        EXPECT_EQ(names(src).size(), 400u) << "round " << round << " seed " << seed;
        // Recorded once: a second start offers the entry before it, not this one again.
        auto again = nextStartOffers();
        EXPECT_TRUE(!again || again->id != offer->id);
    }
    std::printf("%d of 8 rounds killed mid-way (a whole move takes %lld us here)\n", midway, wholeUs);
    EXPECT_TRUE(!fs::exists(intentFolder(*journal)) || fs::is_empty(intentFolder(*journal)));
}

TEST_F(Intents, WhatTheNextStartMakesOfALeftRecord) {
    put("a/one", "1");
    put("a/two", "2");
    fs::create_directories(dir / "b");
    auto intent = UndoIntent::begin(*journal, QStringLiteral("移动"), UndoKind::move);
    ASSERT_TRUE(intent);
    const fs::path file = intent->file();
    intent->starting(at("a/one"), at("b/one"));
    fs::rename(dir / "a" / "one", dir / "b" / "one");
    intent->finished(at("a/one"), {FileAction::make(UndoKind::move, at("a/one"), at("b/one"))});
    // Renamed, but killed before it could say so: found by its identity.
    intent->starting(at("a/two"), at("b/two"));
    fs::rename(dir / "a" / "two", dir / "b" / "two");

    // Still locked by its task: left alone.
    EXPECT_EQ(recoverInterruptedTasks(*journal), 0);
    EXPECT_TRUE(fs::exists(file));

    // The task is killed: its descriptor (and lock) goes, and a torn line
    // ends the file.
    const std::string id = intent->id().toStdString();
    intent.reset();
    {
        std::ofstream torn(file, std::ios::app);
        torn << "{\"start\":{\"from\":\"/x";
    }
    UndoJournal fresh(journal->file());
    auto offer = fresh.peekUndoable();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->id.toStdString(), id);
    EXPECT_EQ(offer->pairs.size(), 2u);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(Intents, AnEntryWrittenBeforeTheKillIsNotRecordedTwice) {
    put("a/one", "1");
    fs::create_directories(dir / "b");
    auto intent = UndoIntent::begin(*journal, QStringLiteral("移动"), UndoKind::move);
    ASSERT_TRUE(intent);
    intent->finished(at("a/one"), {FileAction::make(UndoKind::move, at("a/one"), at("b/one"))});
    ASSERT_TRUE(journal->record(QStringLiteral("移动"), UndoKind::move, {{at("a/one"), at("b/one")}}, std::nullopt,
                                std::nullopt, {}, intent->id()));
    const fs::path file = intent->file();
    intent.reset();  // killed before the record went
    EXPECT_EQ(recoverInterruptedTasks(*journal), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(journal->readAllEntries().size(), 1u);
}

}  // namespace
