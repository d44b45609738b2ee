// SPDX-License-Identifier: GPL-3.0-or-later
// bx apply and bx undo killed with SIGKILL at random moments. After every
// kill the history reads, and undoing what the journal shows returns the tree
// to its state before the apply.
//
// The run is bounded: by default about three seconds. For a longer run set
// BRINDLEX_KILL_SECONDS (and BRINDLEX_KILL_SEED to repeat a run); the seed is
// printed at the start.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brindlex/core.h"
#include "support.h"

extern char** environ;

using namespace toolstest;

namespace {

using Clock = std::chrono::steady_clock;

// Starts bx with its output thrown away.
pid_t startBx(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> storage{bxProgram().string()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, storage[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Runs bx and kills it after `delay` unless it ended before.
void runAndKill(const std::vector<std::string>& args, std::chrono::microseconds delay) {
    const pid_t pid = startBx(args);
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(delay.count()));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

class BxKill : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        ws = makeDir("ws");
        workspace = addWorkspace(ws);
    }

    // A plan of folders made, files moved into them and renamed in place.
    std::string generatedPlan(std::mt19937& rng) {
        std::vector<brindlex::BrindlexOperation> ops;
        constexpr int folders = 12, files = 240;
        for (int f = 0; f < files; ++f) writeFile("ws/src/f" + std::to_string(f) + ".txt", std::to_string(f));
        for (int d = 0; d < folders; ++d) writeFile("ws/dst" + std::to_string(d) + "/.keep", "");
        for (int d = 0; d < folders; ++d)
            ops.push_back({brindlex::newUUID(), brindlex::OpKind::mkdir, std::nullopt, "made" + std::to_string(d)});
        for (int f = 0; f < files; ++f) {
            const std::string from = "src/f" + std::to_string(f) + ".txt";
            if (rng() % 3 == 0)
                ops.push_back({brindlex::newUUID(), brindlex::OpKind::rename, from, "src/g" + std::to_string(f) + ".txt"});
            else
                ops.push_back({brindlex::newUUID(), brindlex::OpKind::move, from,
                               "dst" + std::to_string(rng() % folders) + "/f" + std::to_string(f) + ".txt"});
        }
        ops.push_back({brindlex::newUUID(), brindlex::OpKind::move, "src", "moved-src"});
        auto p = brindlex::BrindlexCore::plan(brindlex::PlanRequest{1, workspace.id, ops});
        EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().description());
        return p.ok() ? p->id : "";
    }

    // The newest record of the plan's newest transaction, if any.
    std::optional<brindlex::Transaction> newestOf(const std::string& planID) {
        auto h = brindlex::BrindlexCore::history();
        EXPECT_TRUE(h.ok());
        if (!h.ok()) return std::nullopt;
        for (auto it = h->rbegin(); it != h->rend(); ++it)
            if (it->planID == planID) return *it;
        return std::nullopt;
    }

    // bx history must read; an undo of what the journal shows must succeed
    // when the transaction is still in effect.
    void recover(const std::string& planID, const std::string& where) {
        auto h = bx({"history"});
        ASSERT_EQ(h.exitCode, 0) << where << ": " << h.err;
        auto newest = newestOf(planID);
        if (newest && newest->status != "undone") {
            auto u = bx({"undo", newest->id});
            ASSERT_EQ(u.exitCode, 0) << where << ": " << u.err;
        }
    }

    fs::path ws;
    brindlex::Workspace workspace;
};

}  // namespace

TEST_F(BxKill, ApplyAndUndoKilledAtRandomMoments) {
    const char* seedText = std::getenv("BRINDLEX_KILL_SEED");
    const char* secondsText = std::getenv("BRINDLEX_KILL_SECONDS");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    const double seconds = secondsText ? std::strtod(secondsText, nullptr) : 3.0;
    std::cout << "kill harness seed " << seed << " (BRINDLEX_KILL_SEED), " << seconds << " s\n";
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);

    const std::string planID = generatedPlan(rng);
    ASSERT_FALSE(planID.empty());
    const auto before = snapshot(ws);

    // How long a whole run takes, to spread the kills over it.
    auto t0 = Clock::now();
    auto a = bx({"apply", planID, "--json"});
    const auto applyTime = Clock::now() - t0;
    ASSERT_EQ(a.exitCode, 0) << a.err;
    const auto after = snapshot(ws);
    const std::string first = json::parse(a.out)["transaction"]["id"];
    t0 = Clock::now();
    auto u = bx({"undo", first});
    const auto undoTime = Clock::now() - t0;
    ASSERT_EQ(u.exitCode, 0) << u.err;
    ASSERT_EQ(snapshot(ws), before);

    auto span = [&](Clock::duration d) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
        return std::uniform_int_distribution<long long>(0, us + us / 5);
    };
    auto applySpan = span(applyTime), undoSpan = span(undoTime);
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    int rounds = 0;
    while (Clock::now() < until) {
        const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(++rounds);
        if (rng() % 2 == 0) {
            runAndKill({"apply", planID}, std::chrono::microseconds(applySpan(rng)));
            recover(planID, where + " (apply killed)");
        } else {
            auto done = bx({"apply", planID, "--json"});
            ASSERT_EQ(done.exitCode, 0) << where << ": " << done.err;
            ASSERT_EQ(snapshot(ws), after) << where;
            const std::string tx = json::parse(done.out)["transaction"]["id"];
            runAndKill({"undo", tx}, std::chrono::microseconds(undoSpan(rng)));
            recover(planID, where + " (undo killed)");
        }
        if (HasFatalFailure()) return;
        ASSERT_EQ(snapshot(ws), before) << where;
    }
    std::cout << rounds << " rounds\n";
    EXPECT_GT(rounds, 0);
}
